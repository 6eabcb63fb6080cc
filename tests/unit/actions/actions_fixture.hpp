#pragma once
// An App on the fake platform whose captures folder (Pictures/Morvane, the default) holds real files, with
// the folders around it that the guards must refuse.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "actions/path_guard.hpp"
#include "base/command_error.hpp"
#include "unit/app/app_fixture.hpp"

namespace morvane::test {

namespace fs = std::filesystem;

inline void write_bytes(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The error text a guard throws, or "" when it passes.
template <class F>
std::string guard_error(F&& guard) {
  try {
    guard();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

struct ActionsFixture {
  ActionsFixture() {
    fs::create_directories(captures / "sub");
    fs::create_directories(root / "Pictures" / "Morvane Old");
    fs::create_directories(root / "elsewhere");
    write_bytes(captures / "a.png", "a");
    write_bytes(captures / "sub" / "b.png", "b");
    write_bytes(root / "Pictures" / "Morvane Old" / "old.png", "old");
    write_bytes(root / "elsewhere" / "secret.png", "secret");
    fs::create_symlink(root / "elsewhere" / "secret.png", captures / "link.png");
    fs::create_symlink(root / "elsewhere", captures / "linkdir");
  }

  AppFixture f;
  fs::path root = fs::canonical(f.fake.root);
  fs::path captures = root / "Pictures" / "Morvane";
  fs::path thumbs = f.data_dir() / "thumbs";
};

// Paths every guarded command refuses, with the start of the text it answers.
struct OutsidePath {
  const char* name;
  std::string path;  // relative to the fixture root
  const char* error_start;
};

inline std::vector<OutsidePath> outside_paths() {
  return {
      {"climbs out with ..", "Pictures/Morvane/../Morvane Old/old.png", "path outside the Morvane captures folder"},
      {"link inside points outside", "Pictures/Morvane/link.png", "path outside the Morvane captures folder"},
      {"through a linked folder", "Pictures/Morvane/linkdir/secret.png", "path outside the Morvane captures folder"},
      {"sibling folder with the same start", "Pictures/Morvane Old/old.png", "path outside the Morvane captures folder"},
      {"parent folder", "Pictures", "path outside the Morvane captures folder"},
      {"missing file", "Pictures/Morvane/missing.png", "bad path: No such file or directory (os error 2)"},
  };
}

}  // namespace morvane::test
