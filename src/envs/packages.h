// The installed packages of one environment, read from its *.dist-info
// folders and their install records. Safe on any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "envs/envs.h"
#include "platform/folder.h"
#include "platform/listing.h"

namespace pel::envs {

// Installed packages of an environment (lib/python*/site-packages and
// Lib/site-packages), largest first; equal sizes keep their listing order.
std::vector<Package> Packages(const std::string& env_dir);
// The same for an environment folder opened already: every read is made
// relative to it.
std::vector<Package> Packages(const platform::Folder& env);

// The same packages, gathered from the listings of a walk that reads the
// environment's tree anyway (a measurement of its size), so that no folder
// is listed twice. The walk starts at the environment's folder (kTop),
// tells Listed of every folder it lists that Watch gave an id, straight
// after opening it, and then asks Watch about each of its sub-folders; it
// never enters links or mount points. Thread-safe: a walk may read folders
// on several threads at once.
class PackageGatherer {
 public:
  static constexpr uint32_t kNone = 0;
  static constexpr uint32_t kTop = 1;

  PackageGatherer();
  void Listed(uint32_t at, const platform::Folder& folder, const std::vector<platform::ListedEntry>& entries,
              bool complete);
  uint32_t Watch(uint32_t at, const std::string& name);
  // What Packages would give for the walked environment.
  std::vector<Package> Take();

 private:
  enum class Role : uint8_t { Top, Lib, Python, Site, DistInfo };
  struct Node {
    Role role;
    uint32_t parent;         // id; 0 for the top
    std::string name;        // as listed
    bool lib = false;        // a Lib node: may hold python* folders
    bool upper_lib = false;  // a Lib node: may hold site-packages itself
    bool listed = false;
    bool complete = false;
    platform::FileKey key;           // Site: the folder's identity
    std::vector<std::string> metas;  // Site: its metadata folders' names, sorted
    int64_t bytes = 0;               // DistInfo: its install record's sum
  };
  uint32_t Add(Node node);

  std::mutex mu_;
  std::vector<Node> nodes_;  // by id - 1
};

// Sum of the third column of an install record (comma-separated, quoted
// fields allowed), up to the first malformed row; 0 when it cannot be opened.
int64_t RecordBytes(const std::string& record_path);

}  // namespace pel::envs
