#include "base/files.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

namespace morvane {
namespace {

struct TempDir {
  TempDir() {
    char name[] = "/tmp/morvane-files-XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

std::string contents(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(WriteNewFile, CreatesCompleteFilesAndNeverReplacesOne) {
  TempDir dir;
  const std::filesystem::path target = dir.path / "Screenshot.png";
  const std::string first = "first capture", second = "second capture";
  EXPECT_TRUE(write_new_file(target, std::span(reinterpret_cast<const std::uint8_t*>(first.data()), first.size())));
  EXPECT_EQ(contents(target), first);
  EXPECT_FALSE(write_new_file(target, std::span(reinterpret_cast<const std::uint8_t*>(second.data()), second.size())));
  EXPECT_EQ(contents(target), first);
  EXPECT_TRUE(write_new_file(dir.path / "empty.png", {}));
  // Only the two files: no temporary ones left behind.
  int count = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path)) ++count;
  EXPECT_EQ(count, 2);
  try {
    write_new_file(dir.path / "missing" / "x.png", {});
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No such file or directory (os error 2)");
  }
}

}  // namespace
}  // namespace morvane
