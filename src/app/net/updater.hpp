#pragma once
// Updates from the configured endpoint: the release description, the version rule, the download, its
// minisign signature and the replacement of the running executable (docs/updates.md).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/json.hpp"

namespace morvane {

struct UpdaterConfig {
  std::string endpoint;    // "https://host"; the release description is at endpoint + "/api/update"
  std::string public_key;  // minisign public key
  std::string current_version;
  std::string platform;    // the key under "platforms", e.g. "linux-x86_64"
  std::string ca_file;     // certificates to trust instead of the system's (tests only)
  std::filesystem::path dpkg_info = "/var/lib/dpkg/info";  // where a packaged copy is listed
  long timeout_ms = 30'000;
};

struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::string notes;
  std::optional<std::string> date;
  std::string url;
  std::string signature;
};

// <0, 0, >0 as a is older than, the same as or newer than b. Dotted numbers with an optional leading "v"
// and an optional "-pre-release" (older than the release itself); a missing part counts as 0.
int compare_versions(std::string_view a, std::string_view b);

// This platform's platform key ("linux-x86_64", "linux-aarch64", ...).
std::string current_platform();

// The offer of a release description, or nothing when its version is not newer than the current one.
// Throws std::runtime_error for a description without a version, or without this platform's artefact.
std::optional<UpdateOffer> parse_release(const Json& release, const UpdaterConfig& config);

// Fetches and reads the release description. Throws with the cause.
std::optional<UpdateOffer> check_for_update(const UpdaterConfig& config);

// What the signature of a build vouches for, read from its trusted comment (minisign -t): the fields
// "version:<v>" and "file:<name>", separated by tabs or spaces among any others. Throws unless the
// version is the offered one and newer than the running one, and the file is the one the offer's url
// names: a build signed for another release is never installed under this one's name.
void check_signed_release(std::string_view trusted_comment, const UpdateOffer& offer);

// Downloads the offer's artefact, checks its signature and then replaces `target`. Every failure throws
// and leaves `target` as it was; a package-managed `target` is refused before anything is downloaded.
void download_and_install(const UpdaterConfig& config, const UpdateOffer& offer, const std::filesystem::path& target);

// "apt" when the Debian package database lists `executable` as a file of the package "morvane"
// (`dpkg_info` is the database's info folder), nothing otherwise. Such a copy is the package manager's to
// update, even for a user who may write it (root).
std::optional<std::string> package_manager_of(const std::filesystem::path& executable,
                                              const std::filesystem::path& dpkg_info = "/var/lib/dpkg/info");

// Replaces `target` by the bytes with one rename: a temporary file beside it, with its permissions, synced
// first. Refuses, naming the package manager, when the user may not write the file or its folder.
void replace_executable(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

}  // namespace morvane
