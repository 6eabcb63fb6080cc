#pragma once
// How long a recording may run, said once: the recorders stop there, and the window factory hands the same
// figure to the recorder toolbar, which warns in the last seconds before it.
#include <chrono>

namespace morvane {

inline constexpr std::chrono::seconds kGifMaxLength{60};
inline constexpr std::chrono::seconds kVideoMaxDuration{7200};

}  // namespace morvane
