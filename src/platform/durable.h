// File-system steps that must survive a crash or a hostile tree: durable
// writes, renames that never replace anything, and removal that never follows
// a link or leaves its file system. Used by the quarantine, where a lost byte
// is the one failure that cannot be undone. Every function is safe on any
// thread; none keeps state. Paths may be of any length: what the system
// cannot take at once is reached piece by piece through folder descriptors.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pel::platform {

// Makes a folder's entries (names created, renamed or removed in it) durable.
Status SyncDir(const std::string& dir);
// SyncDir for each folder, one result each, in order. The folders are synced
// side by side: the disk's cache flush that each sync ends with is then
// shared by many of them, where one after another would wait for one flush
// each (about 4 ms apiece on a virtual disk).
std::vector<Status> SyncDirs(const std::vector<std::string>& dirs);

// Writes path + ".tmp" (mode 0644), flushes and syncs it, renames it over
// path and syncs the folder. Readers and a crash see the old file or the
// complete new one. The .tmp file is removed on failure.
Status WriteFileDurable(const std::string& path, const std::string& data);
// The same for text made piece by piece: produce calls write with each piece
// in order. When produce or a write fails, path is left as it was. A
// temp_path (in path's folder) replaces path + ".tmp", for writers that
// must not share one temporary name.
using WritePiece = std::function<Status(std::string_view)>;
Status WriteFileDurable(const std::string& path, const std::function<Status(const WritePiece&)>& produce,
                        const std::string& temp_path = "");

// Writes path + ".tmp" and renames it over path without waiting for the
// disk: readers and a killed process see the old file or the complete new
// one, and after a power loss either may be found. For files that are
// rebuilt from others when they do not match them (caches, indexes).
Status WriteFileReplacing(const std::string& path, std::string_view data);

// Appends whole lines (text that is empty or ends in "\n") to the file,
// creating it (0644) when missing, and syncs it (a new file's folder too). A
// last line an earlier crash left unfinished is ended first, so two lines
// never run together. Empty lines only make sure the file exists.
Status AppendLinesDurable(const std::string& path, std::string_view lines);

// Creates exactly one folder; ErrorKind::Exist when the name is taken.
Status MakeDir(const std::string& path, unsigned mode = 0755);

// Renames from to to, never replacing anything that exists at to
// (ErrorKind::Exist). Where the file system lacks an atomic no-replace
// rename, files are linked and unlinked (which refuses an existing name
// atomically) and folders are renamed only after a check that nothing
// exists at to; the kernel still refuses to replace a non-empty folder.
// A rename between file systems fails with ErrorKind::CrossDevice: nothing is
// ever copied.
Status RenameNoReplace(const std::string& from, const std::string& to);

// Removes one file or symbolic link, or one empty folder.
Status RemoveFile(const std::string& path);
Status RemoveEmptyDir(const std::string& path);

// Removes path and everything below it without ever following a symbolic
// link (a link met anywhere, even one swapped in meanwhile, is removed as a
// link) and without entering a mount point of any kind, bind mounts of the
// same device included: one below path fails the removal, names it, and is
// left as it is. Works through folder descriptors on an explicit stack, so
// renaming folders of the tree meanwhile cannot redirect it, and any depth
// and path length work with bounded stack and descriptors. Folders of the
// user that deny the user access are opened up (search and write for the
// owner) before they are emptied. A missing path is not an error. The last
// part of path's parent is not followed either. When removed_any is given,
// it is set once anything was removed, so a caller can tell a failure that
// left the tree whole from one that stopped part-way.
Status RemoveTree(const std::string& path, bool* removed_any = nullptr);

// Reads a regular file of at most max_bytes without following a link and
// without blocking on a pipe or device; anything else is an error.
Result<std::string> ReadRegularFile(const std::string& path, int64_t max_bytes);

}  // namespace pel::platform
