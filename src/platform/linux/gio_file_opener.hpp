#pragma once
// Reveal through the file manager's D-Bus interface (org.freedesktop.FileManager1.ShowItems), falling back
// to opening the containing folder; open through GIO's default handler for the file's type.
#include "platform/file_opener.hpp"

namespace morvane {

class GioFileOpener final : public FileOpener {
 public:
  void reveal(const std::filesystem::path& file) override;
  void open(const std::filesystem::path& file) override;
};

}  // namespace morvane
