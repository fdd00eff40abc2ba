#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/digest.h"
#include "scan/duplicates.h"
#include "tests/testutil.h"

namespace pel::scan {
namespace {

namespace fs = std::filesystem;
using pel::testing::TempDir;
using pel::testing::WriteFile;

std::string Hex(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

Item Model(const std::string& id, const std::string& path) {
  return {.id = id, .name = id + " name", .path = path, .kind = "model", .safety = "unknown"};
}

const Copy* CopyIn(const Duplicate& d, const std::string& id) {
  for (const Copy& c : d.copies)
    if (c.id == id) return &c;
  return nullptr;
}

// The same 150 MB in a Hugging Face blob, an Ollama blob and an LM Studio
// file (with a second name); beside them a file of the same length that
// differs in its last byte, and a cache that is no model store.
TEST(DuplicatesTest, SameContentAcrossToolsIsOneGroup) {
  TempDir tmp;
  std::string content(150'000'000, '\0');
  for (size_t i = 0; i < content.size(); i += 4096) content[i] = static_cast<char>(i / 4096);
  const std::string digest = Hex(*platform::Sha256(content));
  WriteFile(tmp / ("hf/models--acme--llama-7b/blobs/" + digest), content);
  fs::create_directories(tmp / "hf/models--acme--llama-7b/snapshots/main");
  fs::create_symlink(tmp / ("hf/models--acme--llama-7b/blobs/" + digest),
                     tmp / "hf/models--acme--llama-7b/snapshots/main/model.gguf");
  WriteFile(tmp / ("ollama/blobs/sha256-" + digest), content);
  WriteFile(tmp / "ollama/manifests/registry.ollama.ai/library/llama/7b",
            R"({"config":{"digest":"sha256:00"},"layers":[7,{"size":1},{"digest":"sha256:)" + digest + R"("}]})");
  // Cut short while being written: it names no model, not even in part.
  WriteFile(tmp / "ollama/manifests/registry.ollama.ai/library/llama/broken",
            R"({"layers":[{"digest":"sha256:)" + digest + R"("})");
  WriteFile(tmp / "lms/acme/llama-7b-GGUF/llama.gguf", content);
  fs::create_hard_link(tmp / "lms/acme/llama-7b-GGUF/llama.gguf", tmp / "lms/acme/llama-7b-GGUF/again.gguf");
  content.back() = 'x';
  WriteFile(tmp / "lms/acme/other/near.gguf", content);
  WriteFile(tmp / "cache/copy.bin", content);
  content.clear();
  content.shrink_to_fit();
  // Written back before the scan: ext4 may add an extent block to a large
  // file's allocation when delayed allocation settles, after the scan has
  // measured it.
  sync();

  std::vector<Item> items = {Model("huggingface-hub-cache", tmp / "hf"), Model("ollama-models", tmp / "ollama"),
                             Model("lmstudio-models", tmp / "lms"), Model("cache", tmp / "cache")};
  items.back().kind = "cache";
  int64_t done = 0, total = 0;
  const std::vector<Duplicate> found = FindDuplicates(items, [&](int64_t d, int64_t t) {
    done = d;
    total = t;
  });
  // Only the LM Studio files have no digest in their names: both are read.
  EXPECT_EQ(total, 300'000'000);
  EXPECT_EQ(done, total);
  ASSERT_EQ(found.size(), 1u);
  const Duplicate& d = found[0];
  EXPECT_EQ(d.sha256, digest);
  ASSERT_EQ(d.copies.size(), 3u);
  // Copies of the same bytes may differ by an extent block in what they
  // hold on disk: the group counts the largest once and frees the others.
  int64_t largest = 0, all = 0;
  for (const Copy& c : d.copies) {
    struct stat st {};
    ASSERT_EQ(stat(c.path.c_str(), &st), 0) << c.path;
    largest = std::max<int64_t>(largest, st.st_blocks * 512);
    all += st.st_blocks * 512;
  }
  EXPECT_EQ(d.bytes, largest);
  EXPECT_EQ(d.frees, all - largest);

  const Copy* hf = CopyIn(d, "huggingface-hub-cache");
  const Copy* ollama = CopyIn(d, "ollama-models");
  const Copy* lms = CopyIn(d, "lmstudio-models");
  ASSERT_TRUE(hf && ollama && lms);
  EXPECT_EQ(hf->model, "acme/llama-7b");
  EXPECT_EQ(hf->remove_with, "huggingface-cli delete-cache");
  EXPECT_TRUE(hf->named_digest);
  EXPECT_EQ(ollama->model, "llama:7b");
  EXPECT_EQ(ollama->remove_with, "ollama rm");
  EXPECT_EQ(lms->model, "acme/llama-7b-GGUF");
  EXPECT_TRUE(lms->remove_with.empty());
  EXPECT_FALSE(lms->named_digest);
  EXPECT_TRUE(lms->path.ends_with("/llama.gguf") || lms->path.ends_with("/again.gguf")) << lms->path;

  // Moved away, a copy leaves its group; a group of one is no group.
  std::vector<Duplicate> left = found;
  ForgetCopies(left, [&](const std::string& path) { return path.starts_with(tmp / "lms/"); });
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].frees, d.bytes);
  ForgetCopies(left, [&](const std::string& path) { return path.starts_with(tmp / "ollama/"); });
  EXPECT_TRUE(left.empty());
}

// Names of one file, even in two tools' folders, are one copy.
TEST(DuplicatesTest, HardLinksAreNoCopies) {
  TempDir tmp;
  WriteFile(tmp / "lms/a/b/model.gguf", std::string(100'000'000, 'm'));
  fs::create_directories(tmp / "comfy/checkpoints");
  fs::create_hard_link(tmp / "lms/a/b/model.gguf", tmp / "comfy/checkpoints/model.safetensors");
  std::vector<Item> items = {Model("lmstudio-models", tmp / "lms"), Model("comfyui-models", tmp / "comfy")};
  int calls = 0;
  EXPECT_TRUE(FindDuplicates(items, [&](int64_t, int64_t) { ++calls; }).empty());
  EXPECT_EQ(calls, 0);  // nothing to compare, nothing read
}

}  // namespace
}  // namespace pel::scan
