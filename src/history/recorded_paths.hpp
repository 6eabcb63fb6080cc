#pragma once
// Finding a capture's rows: the history keeps the path a capture was saved under, which a linked captures
// folder makes differ from the canonical path the guards hand on.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// The paths a history row may record for the capture at `canonical`: the request as sent, the canonical
// path, and the file under `save_location` (as the settings spell it, a link to the real folder say) when
// that folder is the capture's. Each is then looked up through the path index, so the file system is
// asked here, before the history lock, never under it. The capture itself may be gone already.
std::vector<std::string> recorded_spellings(std::string_view request, const std::filesystem::path& canonical,
                                            const std::filesystem::path& save_location);

}  // namespace morvane
