/*
 * Creates a fresh Ed25519 key pair and a random 8-byte key id through libsodium on construction,
 * then writes both the public key and detached signatures as the text files the minisign tool
 * reads. public_key_text and sign embed the same key_id, which is how a verifier matches a
 * signature line to its key. sign uses the secret key twice: once over the data or its BLAKE2b
 * hash, then once more over that signature followed by the trusted comment.
 */
#pragma once
// A minisign key pair made for one test, and signatures in the minisign file format.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/base64.hpp"

namespace morvane::test {

struct MinisignKeys {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};

  MinisignKeys() {
    // sodium_init returns 1 when libsodium is already started, so building many key pairs in one
    // process is fine; only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
    crypto_sign_keypair(pk.data(), sk.data());
    randombytes_buf(key_id.data(), key_id.size());
  }

  // The public key file as minisign writes it.
  std::string public_key_text() const {
    // Algorithm tag "Ed", then the 8-byte id, then the 32-byte key: 42 bytes, which base64 turns
    // into 56 characters.
    std::vector<std::uint8_t> bytes{'E', 'd'};
    bytes.insert(bytes.end(), key_id.begin(), key_id.end());
    bytes.insert(bytes.end(), pk.begin(), pk.end());
    // The comment line shows only key_id[0] in decimal, not the whole id.
    return "untrusted comment: minisign public key " + std::to_string(key_id[0]) + "\n" + base64_encode(bytes) + "\n";
  }

  // The .minisig file of the data; prehashed ("ED", minisign's default) or over the data itself ("Ed").
  std::string sign(const std::string& data, bool prehashed = true, const std::string& trusted = "timestamp:1765800000\tfile:morvane") const {
    std::array<std::uint8_t, crypto_sign_BYTES> sig{};
    if (prehashed) {
      // crypto_generichash_BYTES_MAX is 64, so the "ED" form signs a full 64-byte BLAKE2b digest
      // rather than the data.
      std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
      crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), nullptr, 0);
      crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), sk.data());
    } else {
      crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), sk.data());
    }
    // The second tag byte tells the verifier which of the two signing paths above was used.
    std::vector<std::uint8_t> line{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
    line.insert(line.end(), key_id.begin(), key_id.end());
    line.insert(line.end(), sig.begin(), sig.end());
    // The global signature covers the data signature followed by the trusted comment bytes, so
    // editing the comment text without the secret key breaks it.
    std::vector<std::uint8_t> global_input(sig.begin(), sig.end());
    global_input.insert(global_input.end(), trusted.begin(), trusted.end());
    std::array<std::uint8_t, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, global_input.data(), global_input.size(), sk.data());
    // Four lines: untrusted comment, the signature line, the trusted comment, and the global
    // signature.
    return "untrusted comment: signature from minisign secret key\n" + base64_encode(line) + "\ntrusted comment: " + trusted + "\n" +
           base64_encode(global) + "\n";
  }
};

}  // namespace morvane::test
