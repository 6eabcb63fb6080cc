/*
 * Tests the readers that take command arguments out of JSON, and the Guarded lock's poisoning.
 * Args pairs a command name with its argument object, and each reader throws CommandError with the
 * cause prefixed by the key and command, as in "invalid args `v` for command `history_delete`:
 * ...". The Guarded tests show that an exception leaving a locked scope poisons the slot. A lock
 * taken and released while another exception unwinds does not poison it.
 */
#include "base/json_read.hpp"

#include <gtest/gtest.h>

#include "base/command_error.hpp"
#include "base/guarded.hpp"

namespace morvane {
namespace {

// Returns the CommandError text, or "" when f returns normally; other exception types pass
// through.
std::string rejection(const std::function<void()>& f) {
  try {
    f();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

struct IntCase {
  const char* json;
  const char* type;  // "u32", "u64", "i64"
  bool ok;
  // The text after the key-and-command prefix; empty for the accepted cases.
  const char* cause;
};

TEST(Args, IntegerReadersRefuseFractionsNegativesRangeAndText) {
  // Floats are refused even when whole ("3.0"), and "1e3" is reported as floating point 1000.0.
  // Each type's limits are probed: 4294967295 passes as u32 but 4294967296 fails, and i64's
  // minimum passes while 9223372036854775808 fails.
  const IntCase cases[] = {
      {"7", "u32", true, ""},
      {"4294967295", "u32", true, ""},
      {"4294967296", "u32", false, "invalid value: integer `4294967296`, expected u32"},
      {"-1", "u32", false, "invalid value: integer `-1`, expected u32"},
      {"3.5", "u32", false, "invalid type: floating point `3.5`, expected u32"},
      {"3.0", "u32", false, "invalid type: floating point `3.0`, expected u32"},
      {"1e3", "u64", false, "invalid type: floating point `1000.0`, expected u64"},
      {"\"3\"", "i64", false, "invalid type: string \"3\", expected i64"},
      {"-9223372036854775808", "i64", true, ""},
      {"9223372036854775808", "i64", false, "invalid value: integer `9223372036854775808`, expected i64"},
      {"18446744073709551615", "u64", true, ""},
      {"null", "i64", false, "invalid type: null, expected i64"},
      {"true", "u64", false, "invalid type: boolean `true`, expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.json) + " as " + c.type);
    const Json args = Json::parse(std::string("{\"v\":") + c.json + "}");
    const Args a("history_delete", args);
    const std::string err = rejection([&] {
      if (std::string(c.type) == "u32") a.u32("v");
      else if (std::string(c.type) == "u64") a.u64("v");
      else a.i64("v");
    });
    if (c.ok) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(err, std::string("invalid args `v` for command `history_delete`: ") + c.cause);
    }
  }
}

TEST(Args, MissingKeyNamesCommandAndKeyButTextOrNullReadsNull) {
  const Json args = Json::object();
  const Args a("history_delete", args);
  EXPECT_EQ(rejection([&] { a.i64("id"); }),
            "invalid args `id` for command `history_delete`: command history_delete missing required key id");
  // An absent key reads as nullopt, the same as an explicit null; only a non-string value throws.
  EXPECT_EQ(a.text_or_null("captureType"), std::nullopt);
  const Json with_null = {{"captureType", nullptr}, {"from", "2026-01-01"}, {"to", 5}};
  const Args b("history_list", with_null);
  EXPECT_EQ(b.text_or_null("captureType"), std::nullopt);
  EXPECT_EQ(b.text_or_null("from"), "2026-01-01");
  EXPECT_EQ(rejection([&] { b.text_or_null("to"); }),
            "invalid args `to` for command `history_list`: invalid type: integer `5`, expected a string");
}

TEST(Args, ArraysAndNestedObjects) {
  const Json args = Json::parse(R"({"ids":[1,-2,3],"bad":[1,2.5],"rect":{"x":1,"y":2}})");
  const Args a("history_delete_many", args);
  EXPECT_EQ(a.i64_array("ids"), (std::vector<std::int64_t>{1, -2, 3}));
  EXPECT_EQ(rejection([&] { a.i64_array("bad"); }),
            "invalid args `bad` for command `history_delete_many`: invalid type: floating point `2.5`, expected i64");
  EXPECT_EQ(rejection([&] {
              // read hands the value under "rect" to the lambda; a failure inside is reported
              // under the key "rect", with the lambda's own cause.
              a.read("rect", [](const Json& v) { return json_read::u32(json_read::field(v, "width")); });
            }),
            "invalid args `rect` for command `history_delete_many`: missing field `width`");
}

TEST(Guarded, ExceptionWhileLockedPoisonsLaterLockers) {
  Guarded<int> slot;
  { *slot.lock() = 1; }
  EXPECT_FALSE(slot.poisoned());
  try {
    auto l = slot.lock();
    *l = 2;
    // The exception leaves the scope while l still holds the lock, which is what poisons the slot.
    throw std::runtime_error("body failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(slot.poisoned());
  EXPECT_THROW(slot.lock(), PoisonedLock);
  // Instead of throwing like lock(), lock_unless_poisoned gives an empty optional.
  EXPECT_FALSE(slot.lock_unless_poisoned().has_value());
  try {
    slot.lock();
  } catch (const PoisonedLock& e) {
    EXPECT_STREQ(e.what(), "poisoned lock: another task failed inside");
  }
}

TEST(Guarded, LockTakenDuringUnwindingIsNotPoisonedByTheOuterException) {
  Guarded<int> slot;
  struct Cleanup {
    Guarded<int>& s;
    ~Cleanup() { *s.lock() = 5; }  // locks and unlocks cleanly while another exception unwinds
  };
  try {
    Cleanup c{slot};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  // An exception already in flight when the lock was taken does not count against it.
  EXPECT_FALSE(slot.poisoned());
  EXPECT_EQ(*slot.lock(), 5);
}

}  // namespace
}  // namespace morvane
