#pragma once
// Checking a minisign signature (Ed25519, as the minisign tool writes it) with libsodium.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace morvane {

// Throws std::runtime_error saying why unless `signature` (the text of a .minisig file, or that text
// base64-encoded as a release description carries it) is a valid signature of `data` by the key of
// `public_key` (the base64 line of a minisign public key, with or without its comment line). Both the
// signature of the data and the global signature over the trusted comment must hold. Answers the trusted
// comment, which only then can be believed.
std::string verify_minisign(std::string_view public_key, std::string_view signature, std::span<const std::uint8_t> data);

}  // namespace morvane
