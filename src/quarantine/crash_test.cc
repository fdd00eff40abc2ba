// Kills a move, restore or purge at random moments and checks that no byte
// of the user's tree is ever lost: each file is at its original path, or
// complete inside a payload beside a readable manifest that Restore brings
// back (or, for a purge, gone as asked), and the listing, read through the
// index, shows exactly the items whose manifests are on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "quarantine/store.h"
#include "tests/testutil.h"

namespace pel::quarantine {
namespace {

namespace fs = std::filesystem;
using pel::testing::ReadFileText;
using pel::testing::TempDir;
using pel::testing::WriteFile;
using Clock = std::chrono::steady_clock;

enum class Op { Move, Restore, Purge };

using Tree = std::map<std::string, std::string>;

Tree GenerateTree() {
  Tree tree;
  for (int d = 0; d < 8; ++d)
    for (int f = 0; f < 12; ++f) {
      const std::string rel = "d" + std::to_string(d) + "/s" + std::to_string(f % 3) + "/f" + std::to_string(f);
      tree[rel] = rel + std::string(static_cast<size_t>(f * 97), static_cast<char>('a' + d));
    }
  return tree;
}

void WriteTree(const std::string& root, const Tree& tree) {
  for (const auto& [rel, content] : tree) WriteFile(root + "/" + rel, content);
}

// Same files with the same content, and nothing else.
bool SameTree(const std::string& root, const Tree& tree) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return false;
  size_t files = 0;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) ++files;
  if (ec || files != tree.size()) return false;
  for (const auto& [rel, content] : tree)
    if (ReadFileText(root + "/" + rel) != content) return false;
  return true;
}

void RunOp(const Store& store, Op op, const std::string& orig, const std::string& id) {
  switch (op) {
    case Op::Move:
      (void)store.Move(orig, "crash", 1);
      break;
    case Op::Restore:
      (void)store.Restore(id);
      break;
    case Op::Purge:
      (void)store.PurgeIDs({id});
      break;
  }
}

// Runs op in a child and kills it after delay_us (or lets it finish).
// Returns true when the kill landed before the child was done.
bool RunAndKill(const Store& store, Op op, const std::string& orig, const std::string& id, long delay_us) {
  const pid_t pid = fork();
  if (pid == 0) {
    RunOp(store, op, orig, id);
    _exit(0);
  }
  if (delay_us >= 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

// Checks the state after a kill; returns the number of lost trees (0 or 1)
// and leaves the original in place again (or purged) with no item left.
// The ids of items whose manifest can be read, found on disk without the
// store's index.
std::set<std::string> IdsOnDisk(const Store& store) {
  std::set<std::string> ids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(store.Home(), ec))
    if (entry.is_directory() && ParseManifest(ReadFileText(entry.path() / "manifest.json")))
      ids.insert(entry.path().filename());
  return ids;
}

int CheckAndReset(const Store& store, Op op, const std::string& orig, const Tree& tree, std::string& why) {
  bool lost = false;
  // The index neither hides an item nor shows one that is gone.
  std::set<std::string> listed;
  for (const Manifest& m : store.List()) listed.insert(m.id);
  if (listed != IdsOnDisk(store)) {
    lost = true;
    why = "the listing differs from the manifests on disk";
  }
  bool restorable = false;
  std::string restorable_id;
  for (const Manifest& m : store.List()) {
    if (m.original_path != orig) continue;
    const std::string payload = m.dir + "/payload";
    if (!fs::exists(fs::symlink_status(payload))) continue;
    if (!SameTree(payload, tree)) {
      lost = true;
      why = "incomplete payload in " + m.dir;
    }
    restorable = true;
    restorable_id = m.id;
  }
  const bool at_orig = SameTree(orig, tree);
  if (fs::exists(fs::symlink_status(orig)) && !at_orig) {
    lost = true;
    why = "damaged original at " + orig;
  }
  if (!at_orig && restorable) {
    auto back = store.Restore(restorable_id);
    if (!back || !SameTree(orig, tree)) {
      lost = true;
      why = "restore failed: " + (back ? std::string("content differs") : back.error().message);
    }
  } else if (!at_orig && op != Op::Purge) {
    lost = true;
    why = "tree neither at its path nor in quarantine";
  }
  // Clear what is left of this round, leaving the tree in place; what a
  // stopped purge left cannot be restored and is purged.
  for (const Manifest& m : store.List())
    if (m.original_path == orig && !store.Restore(m.id)) (void)store.PurgeIDs({m.id});
  return lost ? 1 : 0;
}

TEST(StoreCrash, KilledAtAnyMomentLosesNothing) {
  TempDir tmp;
  const Store store(tmp / "data/pellarund");
  const Tree tree = GenerateTree();
  const std::string orig = tmp / "home/project/node_modules";

  // How long each operation takes, fork included, so that kills spread over it.
  std::map<Op, long> window_us;
  for (Op op : {Op::Move, Op::Restore, Op::Purge}) {
    long total = 0;
    for (int i = 0; i < 5; ++i) {
      fs::remove_all(orig);
      WriteTree(orig, tree);
      std::string id;
      if (op != Op::Move) id = store.Move(orig, "crash", 1).value().id;
      const auto start = Clock::now();
      RunAndKill(store, op, orig, id, -1);
      total += std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
      std::string why;
      ASSERT_EQ(CheckAndReset(store, op, orig, tree, why), 0) << why;
    }
    window_us[op] = total / 5 + 200;
  }

  std::mt19937 random(20261216);
  std::map<Op, int> kills, losses;
  int rounds = 0;
  // 40 s, or longer where rounds are slow (a sanitized build, a busy
  // machine) until enough kills have landed to mean anything.
  const auto start = Clock::now();
  const auto enough = [&] {
    const auto spent = Clock::now() - start;
    return spent > std::chrono::seconds(180) ||
           (spent > std::chrono::seconds(40) && kills[Op::Move] + kills[Op::Restore] + kills[Op::Purge] > 60);
  };
  for (; rounds < 1200 && !enough(); ++rounds) {
    const Op op = static_cast<Op>(rounds % 3);
    if (!SameTree(orig, tree)) {
      fs::remove_all(orig);
      WriteTree(orig, tree);
    }
    std::string id;
    if (op != Op::Move) id = store.Move(orig, "crash", 1).value().id;
    const long delay = std::uniform_int_distribution<long>(0, window_us[op])(random);
    if (RunAndKill(store, op, orig, id, delay)) ++kills[op];
    std::string why;
    const int lost = CheckAndReset(store, op, orig, tree, why);
    losses[op] += lost;
    EXPECT_EQ(lost, 0) << "round " << rounds << ": " << why;
  }
  const int all_kills = kills[Op::Move] + kills[Op::Restore] + kills[Op::Purge];
  const int all_losses = losses[Op::Move] + losses[Op::Restore] + losses[Op::Purge];
  std::cout << "[ crash    ] " << rounds << " rounds, " << all_kills << " kills (move " << kills[Op::Move]
            << ", restore " << kills[Op::Restore] << ", purge " << kills[Op::Purge] << "), " << all_losses
            << " losses; kill windows " << window_us[Op::Move] << "/" << window_us[Op::Restore] << "/"
            << window_us[Op::Purge] << " us\n";
  EXPECT_EQ(all_losses, 0);
  EXPECT_GT(all_kills, 50) << "too few kills landed inside an operation to mean anything";
}

}  // namespace
}  // namespace pel::quarantine
