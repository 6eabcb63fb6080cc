/*
 * Decides whether a newer release exists and installs it. check_for_update fetches the release
 * description, and parse_release keeps it only when its version is newer than the running one and
 * it names a url and signature for this platform. download_and_install refuses a copy that the
 * Debian package database lists, downloads the artefact and verifies its minisign signature. It
 * then checks that the signed trusted comment names this version and file, and only then has
 * replace_executable swap the file by one rename beside it. Every step throws std::runtime_error
 * with its cause.
 */
#include "app/net/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "app/net/https.hpp"
#include "app/net/minisign.hpp"
#include "base/files.hpp"
#include "base/unique_fd.hpp"

namespace morvane {

namespace {

// An executable is tens of megabytes; anything past this is not one of ours.
constexpr std::uint64_t kMaxArtefactBytes = 512ull << 20;
// The release description is JSON; https_fetch refuses a body over 1 MiB.
constexpr std::uint64_t kMaxReleaseBytes = 1ull << 20;

struct Version {
  std::vector<std::uint64_t> numbers;
  std::string pre;  // empty for a release
};

// Parses "v1.2.3-beta.1+build7" into the numbers {1, 2, 3} and the pre-release "beta.1", dropping
// the leading v and the build metadata. Each dotted part must be a whole decimal number, so
// "1..2", "1.x" and an empty version throw.
Version parse_version(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);  // build metadata
  Version v;
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
  }
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size())
      throw std::runtime_error("invalid version \"" + std::string(text) + "\"");
    v.numbers.push_back(n);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return v;
}

// Pre-release identifiers: numbers compare as numbers and below words, words byte-wise.
int compare_pre(const std::string& a, const std::string& b) {
  // A release, having no pre-release, ranks above any pre-release of the same numbers, so "1.0" is
  // newer than "1.0-rc.1".
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  std::string_view x = a, y = b;
  while (!x.empty() || !y.empty()) {
    // When all shared identifiers are equal, the shorter list is older: "alpha" comes before
    // "alpha.1".
    if (x.empty()) return -1;
    if (y.empty()) return 1;
    const std::string_view px = x.substr(0, x.find('.')), py = y.substr(0, y.find('.'));
    x.remove_prefix(std::min(x.size(), px.size() + 1));
    y.remove_prefix(std::min(y.size(), py.size() + 1));
    std::uint64_t nx = 0, ny = 0;
    const bool numeric_x = std::from_chars(px.data(), px.data() + px.size(), nx).ptr == px.data() + px.size() && !px.empty();
    const bool numeric_y = std::from_chars(py.data(), py.data() + py.size(), ny).ptr == py.data() + py.size() && !py.empty();
    // Numeric identifiers compare by value ("beta.2" before "beta.11"), a number ranks below a
    // word, and two words compare byte-wise.
    if (numeric_x && numeric_y) {
      if (nx != ny) return nx < ny ? -1 : 1;
    } else if (numeric_x != numeric_y) {
      return numeric_x ? -1 : 1;
    } else if (const int c = px.compare(py); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  return 0;
}

// Gives "" for a missing or non-string member, so callers treat an empty text as absent.
std::string text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

void check_configured(const UpdaterConfig& config) {
  if (config.endpoint.empty() || config.public_key.empty())
    throw std::runtime_error("updater not configured: no update endpoint or public key");
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
  const Version x = parse_version(a), y = parse_version(b);
  // Missing number parts count as 0, so "1.2" equals "1.2.0". The numbers decide before any
  // pre-release does.
  const std::size_t n = std::max(x.numbers.size(), y.numbers.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t p = i < x.numbers.size() ? x.numbers[i] : 0;
    const std::uint64_t q = i < y.numbers.size() ? y.numbers[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return compare_pre(x.pre, y.pre);
}

std::string current_platform() {
  utsname u{};
  // uname's machine field, such as "x86_64", gives "linux-x86_64"; "linux" alone is returned when
  // uname fails.
  if (uname(&u) != 0) return "linux";
  return std::string("linux-") + u.machine;
}

std::optional<UpdateOffer> parse_release(const Json& release, const UpdaterConfig& config) {
  if (!release.is_object()) throw std::runtime_error("invalid release description: not a JSON object");
  UpdateOffer offer;
  offer.version = text_member(release, "version");
  if (offer.version.empty()) throw std::runtime_error("invalid release description: no \"version\"");
  // Only a lowercase v is stripped here. check_signed_release later compares this stored version
  // with the trusted comment's version as exact text.
  if (offer.version.front() == 'v') offer.version.erase(0, 1);
  // A version that is not newer ends the parse here, before platforms are read, so an outdated
  // description needs no build for this platform.
  if (compare_versions(offer.version, config.current_version) <= 0) return std::nullopt;
  offer.current_version = config.current_version;
  offer.notes = text_member(release, "notes");
  if (std::string date = text_member(release, "pub_date"); !date.empty()) offer.date = date;
  auto platforms = release.find("platforms");
  if (platforms == release.end() || !platforms->is_object()) throw std::runtime_error("invalid release description: no \"platforms\"");
  auto mine = platforms->find(config.platform);
  if (mine == platforms->end() || !mine->is_object())
    throw std::runtime_error("version " + offer.version + " has no build for " + config.platform);
  offer.url = text_member(*mine, "url");
  offer.signature = text_member(*mine, "signature");
  if (offer.url.empty() || offer.signature.empty())
    throw std::runtime_error("invalid release description: the " + config.platform + " build has no url or signature");
  return offer;
}

std::optional<UpdateOffer> check_for_update(const UpdaterConfig& config) {
  check_configured(config);
  std::string url = config.endpoint;
  while (!url.empty() && url.back() == '/') url.pop_back();
  HttpsRequest request;
  request.url = url + "/api/update";
  request.headers["Accept"] = "application/json";
  request.timeout_ms = config.timeout_ms;
  request.max_bytes = kMaxReleaseBytes;
  request.ca_file = config.ca_file;
  const HttpsResponse response = https_fetch(request);
  if (response.status == 204) return std::nullopt;  // nothing newer to offer
  if (response.status != 200) throw std::runtime_error("update check failed: the server answered " + std::to_string(response.status));
  Json release;
  try {
    // A parse error is turned into a runtime_error, so callers see one exception type for every
    // failure.
    release = Json::parse(response.body.begin(), response.body.end());
  } catch (const Json::exception&) {
    throw std::runtime_error("invalid release description: not JSON");
  }
  return parse_release(release, config);
}

std::optional<std::string> package_manager_of(const std::filesystem::path& executable,
                                              const std::filesystem::path& dpkg_info) {
  std::error_code ec;
  // Resolving links first lets a symlink to a packaged executable still be recognised.
  const std::filesystem::path exe = std::filesystem::weakly_canonical(executable, ec);
  if (ec) return std::nullopt;
  // A package of one architecture is listed as "morvane.list"; one of several as "morvane:<arch>.list".
  for (const auto& entry : std::filesystem::directory_iterator(dpkg_info, ec)) {
    const std::string name = entry.path().filename().string();
    if (name != "morvane.list" && !(name.starts_with("morvane:") && name.ends_with(".list"))) continue;
    std::ifstream list(entry.path());
    for (std::string line; std::getline(list, line);) {
      // The cheap file-name test skips most listed paths before the file-system comparison.
      // equivalent then matches the same file under any path, and an error from it counts as no
      // match.
      if (line.empty() || std::filesystem::path(line).filename() != exe.filename()) continue;
      std::error_code same_ec;
      if (std::filesystem::equivalent(line, exe, same_ec)) return "apt";
    }
  }
  return std::nullopt;
}

namespace {

// The value of the field "<key>:" among the comment's tab- or space-separated fields; empty when absent.
std::string_view comment_field(std::string_view comment, std::string_view key) {
  while (!comment.empty()) {
    const std::size_t end = comment.find_first_of(" \t");
    const std::string_view field = comment.substr(0, end);
    // Matches only a field that starts with the key followed directly by ':'. With the key
    // "version", "version:1.4.0" gives "1.4.0" while "versions:2" is skipped. The first match
    // wins, and a bare "version:" yields empty, which reads as absent.
    if (field.size() > key.size() && field.substr(0, key.size()) == key && field[key.size()] == ':')
      return field.substr(key.size() + 1);
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return {};
}

// The last part of the url's path, without its query or fragment.
std::string_view url_file_name(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  return url.substr(url.rfind('/') + 1);
}

}  // namespace

void check_signed_release(std::string_view trusted_comment, const UpdateOffer& offer) {
  std::string_view version = comment_field(trusted_comment, "version");
  if (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  if (version.empty()) throw std::runtime_error("signature names no version: refused");
  // The versions must match as text once the v is removed, so a trusted "1.4" does not pass for an
  // offered "1.4.0".
  if (version != offer.version)
    throw std::runtime_error("signature is for version " + std::string(version) + ", not the offered " + offer.version +
                             ": refused");
  // The signed version is also checked against the running one, so an old signed build cannot be
  // offered again as an update.
  if (compare_versions(version, offer.current_version) <= 0)
    throw std::runtime_error("signed version " + std::string(version) + " is not newer than " + offer.current_version +
                             ": refused");
  const std::string_view file = comment_field(trusted_comment, "file");
  // An absent file field reads as empty and fails this test unless the url names no file.
  if (file != url_file_name(offer.url))
    throw std::runtime_error("signature is for the file \"" + std::string(file) + "\", not \"" +
                             std::string(url_file_name(offer.url)) + "\": refused");
}

void download_and_install(const UpdaterConfig& config, const UpdateOffer& offer, const std::filesystem::path& target) {
  check_configured(config);
  // The package check comes first, so nothing is downloaded for a copy the package manager owns.
  if (const auto manager = package_manager_of(target, config.dpkg_info))
    throw std::runtime_error("this copy of Morvane was installed by a package and is updated by its package manager (" +
                             *manager + "); it is not replaced here");
  HttpsRequest request;
  request.url = offer.url;
  // A download may take long, so the timeout is at least 10 minutes; for example, 30000 ms becomes
  // 600000 ms.
  request.timeout_ms = std::max(config.timeout_ms, 600'000L);
  request.max_bytes = kMaxArtefactBytes;
  request.ca_file = config.ca_file;
  const HttpsResponse response = https_fetch(request);
  if (response.status != 200) throw std::runtime_error("download failed: the server answered " + std::to_string(response.status));
  if (response.body.empty()) throw std::runtime_error("download failed: empty file");
  // Nothing downloaded is written anywhere before its signature holds, and holds for this release.
  check_signed_release(verify_minisign(config.public_key, offer.signature, response.body), offer);
  // Reached only when both the signature and the signed release fields have held, so failed bytes
  // never touch the disk.
  replace_executable(target, response.body);
}

void replace_executable(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  // A bare file name has no parent, so its folder is the current directory.
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) throw std::runtime_error("cannot replace " + target.string() + ": " + os_error_text(errno));
  // Write access to the folder is needed too, because the new file is created beside the target
  // and renamed over it.
  if (::access(target.c_str(), W_OK) != 0 || ::access(folder.c_str(), W_OK) != 0)
    throw std::runtime_error("cannot replace " + target.string() +
                             ": it is not writable by you; this copy of Morvane is updated by the package manager that "
                             "installed it (apt)");

  // The running program keeps its open copy; the next start runs the new file. The new file takes the
  // mode of the file the path resolves to (a link to the executable included).
  try {
    // O_PATH opens the folder only as an anchor for replace_file_at, which works relative to it.
    const UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) throw std::runtime_error(os_error_text(errno));
    replace_file_at(dir.get(), target.filename().string(), [&](int fd) {
      // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
      // type bits before fchmod.
      if (::fchmod(fd, st.st_mode & 07777) != 0) throw std::runtime_error("chmod: " + os_error_text(errno));
      write_all(fd, bytes);
    });
  } catch (const std::runtime_error& e) {
    // Only runtime_errors get the prefix; other exceptions pass through unchanged.
    throw std::runtime_error(std::string("update not installed: ") + e.what());
  }
}

}  // namespace morvane
