// Sharing a depth-first descent with idle workers. A descent keeps one frame
// per folder on its stack, each with the sub-folders still to enter. When a
// worker slot is free, the back half of the shallowest frame's remaining
// sub-folders goes to a new task, which opens them through its own copy of
// that frame's folder: work leaves in large pieces, a few times per worker,
// instead of one small folder (and one thread woken) each time a slot is
// free. Internal to the scan module.
#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

#include "platform/folder.h"
#include "scan/sizer.h"

namespace pel::scan {

// Sub-folders of one frame handed to another task, with a copy of the open
// folder that holds them.
template <class Subdir>
struct SharedPart {
  platform::Folder parent;
  std::vector<Subdir> subdirs;
};

namespace descent {

// One task's descent: frames[i] belongs to the folder open.At(i).
template <class Frame>
struct Stack {
  explicit Stack(size_t kept_open) : open(kept_open) {}
  platform::FolderStack open;
  std::vector<Frame> frames;
};

// How many of a frame's remaining sub-folders to give away: half, or the
// last one alone when it holds sub-folders of its own; 0 when a handover
// would cost more than the listings it saves. The giver always keeps one,
// so that a part is never passed on whole from task to task.
template <class Frame>
size_t ShareSize(const Frame& f) {
  const size_t left = f.subdirs.size() - f.next;
  const size_t half = left / 2;
  if (half >= 2) return half;
  if (half == 1 && !f.subdirs.back().leaf) return 1;
  return 0;
}

// The shallowest frame worth sharing whose folder is still open (frames[i]
// is the folder open.At(i)), or nullptr. Only the few deepest can be open,
// so a deep descent pays nothing for its depth here.
template <class Frame>
Frame* Shareable(std::vector<Frame>& frames, const platform::FolderStack& open) {
  for (size_t i = open.OpenFrom(); i < frames.size(); ++i)
    if (ShareSize(frames[i]) > 0 && open.At(i).IsOpen()) return &frames[i];
  return nullptr;
}

// Moves the share of f's sub-folders (see shareSize) out of f.
template <class Frame>
auto Cut(Frame& f) {
  auto first = f.subdirs.end() - static_cast<std::ptrdiff_t>(ShareSize(f));
  decltype(f.subdirs) part(std::make_move_iterator(first), std::make_move_iterator(f.subdirs.end()));
  f.subdirs.erase(first, f.subdirs.end());
  return part;
}

// Puts back a part cut from f that no task took.
template <class Frame, class Subdirs>
void Restore(Frame& f, Subdirs& part) {
  f.subdirs.insert(f.subdirs.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
}

// When a worker slot is free, hands the shareable part of the descent (see
// shareable) to a new task: task_for(frame) gives the callable that the
// task runs with the sharedPart. Without a slot, or a copy of the folder,
// the descent keeps everything.
template <class Frame, class TaskFor>
void OfferShare(Sizer& sizer, WaitGroup& wg, Stack<Frame>& d, TaskFor&& task_for) {
  if (!sizer.SlotFree()) return;
  Frame* f = Shareable(d.frames, d.open);
  if (f == nullptr) return;
  auto parent = d.open.At(static_cast<size_t>(f - d.frames.data())).Duplicate();
  if (!parent) return;
  SharedPart<typename decltype(f->subdirs)::value_type> part{std::move(*parent), Cut(*f)};
  if (!sizer.Offer(wg, part, task_for(*f))) Restore(*f, part.subdirs);
}

// Runs a descent to its end, depth first: offers parts of it to idle
// workers (see offerShare), leaves each frame once its sub-folders are done,
// and opens the next sub-folder, which enter(frame, sub-folder, folder) takes
// on (pushing a frame for it, or not). enter may grow d.frames: what it reads
// of the frame and the sub-folder it must read before it pushes.
template <class Frame, class TaskFor, class Enter>
void Finish(Sizer& sizer, WaitGroup& wg, Stack<Frame>& d, TaskFor&& task_for, Enter&& enter) {
  while (!d.frames.empty()) {
    OfferShare(sizer, wg, d, task_for);
    Frame& f = d.frames.back();
    if (f.next == f.subdirs.size()) {
      d.frames.pop_back();
      // Moved away meanwhile: what is left of it cannot be reached again.
      if (!d.open.Pop()) return sizer.NoteUnreachable();
      continue;
    }
    const auto& next = f.subdirs[f.next++];
    Result<platform::Folder> child = d.open.Top().ChildListed(next.name, next.key);
    if (!child) {
      sizer.List(child);
      continue;
    }
    enter(f, next, std::move(*child));
  }
}

}  // namespace descent
}  // namespace pel::scan
