#pragma once
// Handing a capture file to the desktop: show it in the file manager, or open it with its default program.
#include <filesystem>

namespace morvane {

class FileOpener {
 public:
  virtual ~FileOpener() = default;
  // Shows the file selected in its folder, or at least opens the folder. Throws std::runtime_error with
  // the cause.
  virtual void reveal(const std::filesystem::path& file) = 0;
  // Opens the file (a folder: in the file manager) with the desktop's default handler. Throws
  // std::runtime_error with the cause.
  virtual void open(const std::filesystem::path& file) = 0;
};

}  // namespace morvane
