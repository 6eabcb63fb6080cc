/*
 * Creates data, Pictures and tmp under the root; resources stays unset and gets no folder.
 */
#include "fake_desktop.hpp"

namespace morvane::fake {

FakeDesktop::FakeDesktop(std::filesystem::path root)
    : data(root / "data"), pictures(root / "Pictures"), temp(root / "tmp") {
  std::filesystem::create_directories(*data);
  std::filesystem::create_directories(*pictures);
  std::filesystem::create_directories(temp);
}

}  // namespace morvane::fake
