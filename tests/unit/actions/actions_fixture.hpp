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

inline std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : bytes) {
    crc ^= static_cast<std::uint8_t>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG that claims width x height RGBA pixels and holds one empty IDAT: a few dozen bytes.
inline std::string png_header_only(std::uint32_t width, std::uint32_t height) {
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  std::string png("\x89PNG\r\n\x1a\n", 8);
  const std::string ihdr = "IHDR" + be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
  png += be32(13) + ihdr + be32(crc32_of(ihdr));
  png += be32(0) + "IDAT" + be32(crc32_of("IDAT"));
  return png;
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
  std::string path;  // relative to the fixture root, or absolute
  const char* error_start;
};

inline std::vector<OutsidePath> outside_paths() {
  return {
      {"climbs out with ..", "Pictures/Morvane/../Morvane Old/old.png", "path outside the Morvane captures folder"},
      {"link inside points outside", "Pictures/Morvane/link.png", "path outside the Morvane captures folder"},
      {"through a linked folder", "Pictures/Morvane/linkdir/secret.png", "path outside the Morvane captures folder"},
      {"sibling folder with the same start", "Pictures/Morvane Old/old.png", "path outside the Morvane captures folder"},
      {"parent folder", "Pictures", "path outside the Morvane captures folder"},
      {"the process's own files", "/proc/self/environ", "path outside the Morvane captures folder"},
      {"a device", "/dev/zero", "path outside the Morvane captures folder"},
      {"missing file", "Pictures/Morvane/missing.png", "bad path: No such file or directory (os error 2)"},
  };
}

}  // namespace morvane::test
