/*
 * Runs verify_minisign against key pairs made fresh for each test. It takes public key text,
 * signature text and the data bytes, and either returns the trusted comment or throws
 * std::runtime_error. Accepted inputs cover both signature forms and a signature file that is raw
 * or base64-encoded as a whole. Each refused input is matched by a fragment of its error message.
 */
#include "app/net/minisign.hpp"

#include <gtest/gtest.h>

#include "minisign_keys.hpp"

namespace morvane {
namespace {

using test::MinisignKeys;

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Base64 of the whole .minisig text, the shape a release description carries the signature in.
std::string encoded(const std::string& text) { return base64_encode(bytes(text)); }

TEST(Minisign, AcceptsItsOwnKeysSignatureInEitherFormAndEncoding) {
  const MinisignKeys keys;
  const std::string data = "#!/bin/sh\necho new build\n";
  // Each form is checked twice, once as the raw text and once base64-encoded, so the verifier must
  // recognise both encodings.
  for (bool prehashed : {true, false}) {
    const std::string sig = keys.sign(data, prehashed);
    EXPECT_NO_THROW(verify_minisign(keys.public_key_text(), sig, bytes(data))) << "prehashed " << prehashed;
    EXPECT_NO_THROW(verify_minisign(keys.public_key_text(), encoded(sig), bytes(data))) << "base64, prehashed " << prehashed;
  }
  // The bare key line, as a configuration value usually holds it.
  const std::string key_line = keys.public_key_text().substr(keys.public_key_text().find('\n') + 1);
  // Only the base64 line, without the untrusted comment line, is given as the key here.
  EXPECT_NO_THROW(verify_minisign(key_line, keys.sign(data), bytes(data)));
  // What the signature vouches for beside the bytes, exactly as signed.
  EXPECT_EQ(verify_minisign(key_line, keys.sign(data, true, "version:0.15.0\tfile:morvane x"), bytes(data)),
            "version:0.15.0\tfile:morvane x");
}

// Every case must throw std::runtime_error whose message contains the fragment; returning normally
// is a failure.
TEST(Minisign, RefusesWhatDoesNotHold) {
  const MinisignKeys keys, other;
  const std::string data = "the real build";
  const std::string good = keys.sign(data);
  std::string forged_comment = good;
  // "file:evil123" has the same 12 characters as "file:morvane", so the file keeps its layout and
  // only the global signature over the trusted comment can catch the change.
  forged_comment.replace(forged_comment.find("file:morvane"), 12, "file:evil123");
  struct Case {
    const char* name;
    std::string key;
    std::string signature;
    std::string data;
    const char* error;
  };
  // The twin case copies the key id, so the verifier picks this key by id and can only fail when
  // the signature itself does not hold. It therefore reports a data mismatch, not "another key".
  const Case cases[] = {
      {"another file", keys.public_key_text(), good, "the real build!", "does not match the download"},
      {"another key's signature", keys.public_key_text(), other.sign(data), data, "another key"},
      {"same key id, another key", keys.public_key_text(),
       [&] {
         MinisignKeys twin;
         // Overwriting key_id after construction is enough, since sign reads it only when writing
         // the signature line.
         twin.key_id = keys.key_id;
         return twin.sign(data);
       }(),
       data, "does not match the download"},
      {"a changed trusted comment", keys.public_key_text(), forged_comment, data, "trusted comment"},
      {"no signature file", keys.public_key_text(), "hello", data, "invalid signature"},
      {"a truncated signature file", keys.public_key_text(), good.substr(0, good.find("trusted comment")), data, "invalid signature"},
      {"no key", "", good, data, "invalid update public key"},
      {"a key that is not minisign's", encoded("Ed12345678short"), good, data, "invalid update public key"},
  };
  for (const Case& c : cases) {
    try {
      verify_minisign(c.key, c.signature, bytes(c.data));
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::runtime_error& e) {
      // Only a fragment is matched, so the full wording of the error may change without breaking
      // the test.
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace morvane
