// The project walk: descends every root, turning folders that match a
// catalogue pattern and folders holding pyvenv.cfg into items, and noting
// Poetry projects so their environments can be given an owner.
#include <array>
#include <string_view>

#include "base/strings.h"
#include "envs/envs.h"
#include "envs/venv.h"
#include "paths/paths.h"
#include "platform/fs.h"
#include "scan/descent.h"
#include "scan/run.h"
#include "scan/run_state.h"

namespace pel::scan {

namespace {

// Folders never entered at any depth, compared with the lower-cased name.
constexpr std::array<std::string_view, 4> kSkipNames = {".pellarund-quarantine", "system volume information",
                                                        "windows.old", "appdata"};

bool SkipName(const std::string& lower_name) {
  if (!lower_name.empty() && lower_name[0] == '$') return true;
  for (std::string_view name : kSkipNames)
    if (lower_name == name) return true;
  return false;
}

bool IsSeparator(char c) { return c == '/' || c == paths::Separator(paths::kNativeStyle); }

std::string ChildPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && IsSeparator(dir.back())) return dir + name;
  return dir + paths::Separator(paths::kNativeStyle) + name;
}

// Whether a record of the folder has this lower-cased name. A linear pass
// instead of a names set: most folders never need one, and building a set
// for each of millions of folders would dominate the walk.
bool HasName(const std::vector<platform::ListedEntry>& records, std::string_view lower_name) {
  for (const auto& record : records)
    if (record.name.size() == lower_name.size() && Utf8Lower(record.name) == lower_name) return true;
  return false;
}

constexpr std::string_view kVenvMarker = "pyvenv.cfg";
constexpr std::string_view kPoetryProject = "pyproject.toml";
// The cache directory tagging convention: a file CACHEDIR.TAG whose first
// bytes are this line. Only the exact name counts, as the convention says.
constexpr std::string_view kCacheTagName = "CACHEDIR.TAG";
constexpr std::string_view kCacheTagSignature = "Signature: 8a477f597d28d172789f06886806bc55";

// What a folder's listing holds that the walk acts on, found in one pass
// over it: every folder is asked all of it, and most names match nothing.
struct Marks {
  bool keep = false;         // kKeepMarker, a file (a folder of that name marks nothing)
  bool environment = false;  // pyvenv.cfg, a file, in any case
  bool cache_tag = false;    // CACHEDIR.TAG, a file and no link, by its exact name
  bool dependency = false;   // see envs::HoldsDependencyFile
  bool project = false;      // pyproject.toml, in any case
};

Marks MarksOf(const std::vector<platform::ListedEntry>& records) {
  Marks marks;
  for (const auto& record : records) {
    const std::string& name = record.name;
    if (!marks.dependency && envs::NamesDependencyFile(name)) marks.dependency = true;
    if (name.size() == kPoetryProject.size() && !marks.project) marks.project = Utf8Lower(name) == kPoetryProject;
    if (record.IsDir()) continue;
    if (name.size() == kKeepMarker.size() && !marks.keep) marks.keep = Utf8Lower(name) == kKeepMarker;
    if (name.size() == kVenvMarker.size() && !marks.environment) marks.environment = AsciiLower(name) == kVenvMarker;
    if (!record.link && name == kCacheTagName) marks.cache_tag = true;
  }
  return marks;
}

// Reads the tag only where the listing showed one: a walk opens no file of
// an ordinary folder.
bool HoldsCacheTag(const std::string& dir) {
  auto file = platform::FileReader::Open(ChildPath(dir, std::string(kCacheTagName)));
  if (!file) return false;
  std::string head(kCacheTagSignature.size(), '\0');
  size_t got = 0;
  while (got < head.size()) {
    auto read = file->Read(head.data() + got, head.size() - got);
    if (!read || *read == 0) return false;
    got += *read;
  }
  return head == kCacheTagSignature;
}

}  // namespace

PathRef::PathRef(const PathRef& other) noexcept : node_(other.node_) {
  if (node_ != nullptr) node_->holds.fetch_add(1, std::memory_order_relaxed);
}

PathRef::~PathRef() {
  // The last hold frees its node and lets go of the node's parent in turn;
  // acq_rel, so that what other holders read of a node happens before it
  // is freed.
  PathNode* node = node_;
  while (node != nullptr && node->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    PathNode* above = std::exchange(node->parent.node_, nullptr);
    delete node;
    node = above;
  }
}

PathRef PathRef::Make(PathRef above, std::string name, bool above_skipped) {
  PathRef made;
  const bool kept = above.get() != nullptr && above->kept;
  made.node_ = new PathNode{std::move(above), std::move(name), above_skipped, kept};
  return made;
}

std::string PathNode::Text(const std::string* root_text) const {
  std::vector<const PathNode*> chain;
  for (const PathNode* n = this; n != nullptr; n = n->parent.get()) chain.push_back(n);
  const std::string& top = root_text ? *root_text : chain.back()->name;
  size_t length = top.size();
  for (size_t i = chain.size() - 1; i-- > 0;) length += 1 + chain[i]->name.size();
  std::string out;
  out.reserve(length);
  out = top;
  for (size_t i = chain.size() - 1; i-- > 0;) {
    if (out.empty() || !IsSeparator(out.back())) out += paths::Separator(paths::kNativeStyle);
    out += chain[i]->name;
  }
  return out;
}

void ScanRun::WalkRoots() {
  if (!opt_.roots) return;
  for (const std::string& root : *opt_.roots) {
    // What a walk claims lies in folders it never enters again, so only a
    // later root's walk can meet it: the last one keeps no record of it.
    note_walk_claims_ = &root != &opt_.roots->back();
    auto info = platform::Lstat(root);
    if (!info) {
      Warn(info.error().message);
      continue;
    }
    if (info->is_link && info->type == platform::FileType::Symlink) {
      Warn(root + ": link or junction, not followed");
      continue;
    }
    if (!info->IsDir()) continue;
    if (InsideOwn(root)) {
      Warn(root + ": inside Pellarund's own folders, not scanned");
      continue;
    }
    Result<platform::Folder> top = platform::Folder::Open(root);
    if (!top) {
      s_.List(top);
      continue;
    }
    // Read by every task of this root's walk, which ends before the next.
    auto real_root = platform::RealPath(root);
    real_root_ = real_root ? std::optional<std::string>(std::move(*real_root)) : std::nullopt;
    NoteFoldersAboveSkipped();
    const bool root_above_skipped = above_skipped_.contains(paths::PathKey(root));
    PathRef top_path = PathRef::Make({}, root, root_above_skipped);
    // A marker above the root keeps everything the walk finds.
    top_path->kept = KeptByMarkerAbove(root);
    WaitGroup wg;
    WalkTree(std::move(*top), std::move(top_path), true, info->mtime, wg);
    wg.Wait();
  }
}

void ScanRun::WalkTree(platform::Folder top, PathRef path, bool root, TimePoint mtime, WaitGroup& wg) {
  WalkState w(s_.FoldersKeptOpen());
  Enter(w, std::move(top), std::move(path), root, mtime);
  Walk(w, wg);
}

void ScanRun::WalkPart(SharedPart<Subdir> part, PathRef path, WaitGroup& wg) {
  WalkState w(s_.FoldersKeptOpen());
  w.frames.push_back({std::move(path), std::move(part.subdirs)});
  w.open.Push(std::move(part.parent));
  Walk(w, wg);
}

void ScanRun::Enter(WalkState& w, platform::Folder folder, PathRef at, bool is_root, TimePoint folder_mtime) {
  std::vector<platform::ListedEntry> records = s_.List(folder);
  const Marks marks = MarksOf(records);
  // Everything below a kept folder is kept; the root is no exception.
  if (marks.keep) at->kept = true;
  // What an environment among its sub-folders is judged by, noted while the
  // listing is at hand instead of listing the folder again for it.
  at->holds_dependency_file = marks.dependency;
  // A virtual environment or a tagged cache (never the root itself) is an
  // item and is not entered.
  const bool environment = !is_root && marks.environment;
  std::string dir;
  if (!is_root && !environment && marks.cache_tag) {
    dir = at->Text();
    if (!HoldsCacheTag(dir)) dir.clear();
  }
  if (environment || !dir.empty()) {
    if (dir.empty()) dir = at->Text();
    // Reached through folders opened without following links: a folder.
    if (!ClaimListed(dir)) return;
    const platform::FileKey identity = folder.Key();
    Result<platform::Folder> opened = std::move(folder);
    // An environment's packages come from the listings that size it.
    envs::PackageGatherer packages;
    Item item = environment ? EnvironmentItem(envs::InspectVenv(*opened, dir, at->parent->holds_dependency_file,
                                                                envs::PackageSource::Gathered),
                                              dir)
                            : TaggedCacheItem(dir);
    if (at->kept) item.held_back = texts_.Intern(kKeptReason);
    Add(std::move(item), identity, opened, folder_mtime, &records, environment ? &packages : nullptr);
    return;
  }
  std::vector<Subdir> subdirs = Visit(*at, folder, records, marks.project);
  w.frames.push_back({std::move(at), std::move(subdirs)});
  w.open.Push(std::move(folder));
}

void ScanRun::Walk(WalkState& w, WaitGroup& wg) {
  descent::Finish(
      s_, wg, w,
      [this, &wg](const WalkFrame& f) {
        return [this, &wg, path = f.path](SharedPart<Subdir> part) { WalkPart(std::move(part), path, wg); };
      },
      [this, &w](const WalkFrame& f, const Subdir& next, platform::Folder child) {
        Enter(w, std::move(child), PathRef::Make(f.path, next.name, next.above_skipped), false, next.mtime);
      });
}

std::vector<ScanRun::Subdir> ScanRun::Visit(const PathNode& dir, const platform::Folder& folder,
                                            const std::vector<platform::ListedEntry>& records, bool poetry_project) {
  if (poetry_project && poetry_envs_) {
    std::string path = dir.Text();
    // Below the root no link is followed: with the root's links resolved,
    // the path is the real one Poetry hashes.
    std::string key = real_root_ ? envs::PoetryHashOfRealPath(dir.Text(&*real_root_)) : envs::PoetryHash(path);
    std::lock_guard lock(mu_);
    projects_[std::move(key)] = std::move(path);
  }

  std::vector<Subdir> subdirs;
  for (const auto& record : records) {
    if (!record.IsDir() || record.link) continue;
    const std::string lower = Utf8Lower(record.name);
    bool above_skipped = false;
    if (SkipName(lower) || IsSkipped(dir, record.name, above_skipped)) continue;
    // The program's own folders reached through a link or a second name.
    if (!own_.empty() && own_.contains(record.key)) continue;
    if (!opt_.exclude.empty() && ExcludedChild(dir, record.name)) continue;
    if (const catalog::Entry* entry = Match(lower, records)) {
      std::string path = ChildPath(dir.Text(), record.name);
      // The listing showed a folder that is no link and no mount point;
      // opening it by name checks both again.
      if (!ClaimListed(path)) continue;
      Result<platform::Folder> child = folder.ChildListed(record.name, record.key);
      if (!child && child.error().kind == ErrorKind::NotExist) continue;  // gone since the listing
      Item item = EntryItem(*entry, std::move(path));
      if (dir.kept) item.held_back = texts_.Intern(kKeptReason);
      Add(std::move(item), record.key, child, record.mtime);
      continue;
    }
    subdirs.push_back({record.name, record.mtime, record.leaf, above_skipped, record.key});
  }
  return subdirs;
}

const catalog::Entry* ScanRun::Match(const std::string& lower_name,
                                     const std::vector<platform::ListedEntry>& siblings) const {
  const auto named = rules_by_name_.find(lower_name);
  if (named == rules_by_name_.end()) return nullptr;
  for (const PatternRule* rule : named->second) {
    if (rule->siblings.empty()) return rule->entry;
    for (const std::string& sibling : rule->siblings)
      if (HasName(siblings, sibling)) return rule->entry;
  }
  return nullptr;
}

bool ScanRun::IsSkipped(const PathNode& dir, const std::string& name, bool& above_skipped) {
  above_skipped = false;
  // Only a folder above a claimed or skipped path can hold one.
  if (!dir.above_skipped) return false;
  const std::string key = paths::PathKey(ChildPath(dir.Text(), name));
  above_skipped = above_skipped_.contains(key);
  // skip_ never changes during a walk, nor claimed_ during the last one's.
  if (!note_walk_claims_) return claimed_.contains(key) || skip_.contains(key);
  std::lock_guard lock(mu_);
  return claimed_.contains(key) || skip_.contains(key);
}

bool ScanRun::ExcludedChild(const PathNode& dir, const std::string& name) const {
  std::string path;  // built once, for the first pattern whose last element matches
  for (const paths::Glob& glob : opt_.exclude) {
    if (!glob.MatchesName(name)) continue;
    if (glob.NameOnly()) return true;
    if (path.empty()) path = ChildPath(dir.Text(), name);
    if (glob.Matches(path)) return true;
  }
  return false;
}

bool ScanRun::ExcludedPath(const std::string& path) const {
  if (opt_.exclude.empty()) return false;
  std::string at = paths::Clean(path);
  for (std::string above = paths::ParentDir(at);; at = above, above = paths::ParentDir(at)) {
    for (const paths::Glob& glob : opt_.exclude)
      if (glob.Matches(at)) return true;
    if (above == at) return false;
  }
}

void ScanRun::NoteFoldersAboveSkipped() {
  std::lock_guard lock(mu_);
  above_skipped_.clear();
  for (const auto* keys : {&claimed_, &skip_}) {
    for (const std::string& key : *keys) {
      // Up to the top, or to the first folder noted already: those above it
      // were noted with it.
      std::string at = key;
      for (std::string above = paths::ParentDir(at); above != at; above = paths::ParentDir(at)) {
        if (!above_skipped_.insert(above).second) break;
        at = std::move(above);
      }
    }
  }
}

void ScanRun::ResolvePoetryOwners() {
  for (Item& item : res_.items) {
    if (!item.env || item.env->manager != "poetry") continue;
    const auto key = envs::PoetryEnvHash(item.path);
    if (!key) continue;
    auto it = projects_.find(*key);
    item.env->project = it == projects_.end() ? std::string() : it->second;
  }
}

}  // namespace pel::scan
