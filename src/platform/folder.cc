/*
 * Keeps a FolderStack within its limit of open descriptors: Push closes the folder that falls more
 * than keep_open_ places above the new top. Pop reopens a closed parent through the popped
 * folder's Parent, checked against the identity recorded for it.
 */
#include "platform/folder.h"

namespace pel::platform {

void FolderStack::Push(Folder folder) {
  folders_.push_back(std::move(folder));
  // With keep_open_ 2, pushing a fourth folder closes index 0 (4 - 2 - 2), leaving three open.
  if (folders_.size() > keep_open_ + 1) folders_[folders_.size() - keep_open_ - 2].Close();
}

Status FolderStack::Pop() {
  Folder done = std::move(folders_.back());
  folders_.pop_back();
  // A parent that is still open, or none at all, needs no reopening.
  if (folders_.empty() || folders_.back().IsOpen()) return Ok();
  auto parent = done.Parent(folders_.back().Key());
  if (!parent) {
    // Once a parent cannot be reached as the same folder, none above it can be trusted either, so
    // the whole stack is dropped.
    folders_.clear();
    return std::unexpected(parent.error());
  }
  folders_.back() = std::move(*parent);
  return Ok();
}

}  // namespace pel::platform
