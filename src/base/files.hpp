#pragma once
// Writing files that must never be seen half-written or silently replaced.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace morvane {

// "<message> (os error <n>)" for an errno value.
std::string os_error_text(int error_number);

// mkdir -p where every folder it creates is private to the user (0700); existing folders are left as they
// are. Answers the failed step and its cause, or nothing on success.
std::optional<std::string> create_private_folders(const std::filesystem::path& folder);

// Creates `target` with the bytes. The content goes to a temporary file beside it and is synced before the
// name appears, so the file is complete or absent. Answers false, writing nothing, when the name is
// taken; throws std::runtime_error with the cause on any other failure (the temporary file is removed).
bool write_new_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

}  // namespace morvane
