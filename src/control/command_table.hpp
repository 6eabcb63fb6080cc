#pragma once
// The table of every application command the pages may invoke, pointing at the bodies each subsystem
// declares in its own commands header.
#include <span>

#include "app/router.hpp"

namespace morvane {

std::span<const CommandEntry> command_table();

}  // namespace morvane
