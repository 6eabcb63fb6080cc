/*
 * Checks a minisign signature over downloaded bytes and returns its trusted comment.
 * read_public_key pulls the key id and Ed25519 key from the key text. verify_minisign accepts the
 * .minisig text plain or base64-wrapped and splits it into its four non-empty lines. It then
 * checks that the key ids match, verifies the data (directly or through its BLAKE2b-512 hash), and
 * last verifies the global signature that binds the trusted comment to that signature. libsodium
 * is started once before any check.
 */
#include "app/net/minisign.hpp"

#include <sodium.h>

#include <array>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/base64.hpp"

namespace morvane {

namespace {

constexpr std::size_t kKeyIdBytes = 8;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Splits on '\n', drops one trailing '\r' per line and skips empty lines, so blank lines or
// Windows line ends still leave just the meaningful lines.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Only the line end goes: a trusted comment is signed exactly as written.
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::vector<std::uint8_t> decode(std::string_view text, const char* what) {
  auto bytes = base64_decode(text);
  if (!bytes) throw std::runtime_error(std::string("invalid ") + what + ": not base64");
  return *bytes;
}

struct PublicKey {
  std::array<std::uint8_t, kKeyIdBytes> key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

PublicKey read_public_key(std::string_view text) {
  std::string_view line;
  // The last line without the comment prefix is taken as the key, so a key given with or without
  // its comment line reads the same.
  for (std::string_view l : lines(text))
    if (!starts_with(l, "untrusted comment:")) line = l;
  const auto bytes = decode(line, "update public key");
  // A minisign key decodes to 42 bytes: the algorithm "Ed", an 8-byte key id, then the 32-byte
  // Ed25519 key.
  if (bytes.size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || bytes[0] != 'E' || bytes[1] != 'd')
    throw std::runtime_error("invalid update public key: not a minisign Ed25519 key");
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes.data() + 2, kKeyIdBytes);
  std::memcpy(key.key.data(), bytes.data() + 2 + kKeyIdBytes, crypto_sign_PUBLICKEYBYTES);
  return key;
}

}  // namespace

std::string verify_minisign(std::string_view public_key, std::string_view signature, std::span<const std::uint8_t> data) {
  static std::once_flag once;
  std::call_once(once, [] {
    // A throw here leaves the once_flag unset, so the next call tries to start libsodium again.
    if (sodium_init() < 0) throw std::runtime_error("signature check failed: libsodium did not start");
  });
  const PublicKey key = read_public_key(public_key);

  // Surrounding whitespace is trimmed first, so the prefix test and the base64 decode see only the
  // signature text.
  std::string text(trim(signature));
  if (!starts_with(text, "untrusted comment:")) {
    // The release description carries the .minisig file base64-encoded.
    const auto decoded = decode(text, "signature");
    text.assign(decoded.begin(), decoded.end());
  }
  const auto parts = lines(text);
  if (parts.size() != 4 || !starts_with(parts[0], "untrusted comment:") || !starts_with(parts[2], "trusted comment: "))
    throw std::runtime_error("invalid signature: not a minisign signature file");

  const auto sig = decode(parts[1], "signature");
  // The signature line decodes to 74 bytes: "Ed" or "ED", the key id, then the 64-byte signature.
  if (sig.size() != 2 + kKeyIdBytes + crypto_sign_BYTES || sig[0] != 'E' || (sig[1] != 'd' && sig[1] != 'D'))
    throw std::runtime_error("invalid signature: not a minisign Ed25519 signature");
  // A key id mismatch is reported on its own, before any cryptographic check runs.
  if (std::memcmp(sig.data() + 2, key.key_id.data(), kKeyIdBytes) != 0)
    throw std::runtime_error("signature was made with another key than the configured update key");
  const std::uint8_t* sig_bytes = sig.data() + 2 + kKeyIdBytes;

  // "ED" signs the BLAKE2b-512 hash of the file, "Ed" the file itself.
  int bad = 0;
  if (sig[1] == 'D') {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(sig_bytes, hash.data(), hash.size(), key.key.data());
  } else {
    bad = crypto_sign_verify_detached(sig_bytes, data.data(), data.size(), key.key.data());
  }
  // The data is verified before the global signature, so a tampered download is reported as such
  // even when the comment lines are also wrong.
  if (bad != 0) throw std::runtime_error("signature does not match the download");

  const std::string_view trusted = parts[2].substr(std::strlen("trusted comment: "));
  const auto global = decode(parts[3], "global signature");
  if (global.size() != crypto_sign_BYTES) throw std::runtime_error("invalid signature: bad global signature");
  // The global signature covers the 64 signature bytes followed by the trusted comment exactly as
  // written, so neither can be swapped without failing here.
  std::vector<std::uint8_t> signed_comment(sig_bytes, sig_bytes + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global.data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0)
    throw std::runtime_error("signature's trusted comment does not match its global signature");
  return std::string(trusted);
}

}  // namespace morvane
