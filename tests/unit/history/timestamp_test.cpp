/*
 * Checks the conversion between an Instant (unix seconds plus nanoseconds) and RFC 3339 text. It
 * covers formatting in the local zone set through ScopedTimeZone, the four-digit year range, an
 * exact round trip of the current time, and the forms the parser accepts and refuses. It also
 * checks that parsed instants agree with SQLite's own date conversion to milliseconds. Table cases
 * report their zone or input text when a comparison fails.
 */
#include "base/timestamp.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>

#include "history_fixture.hpp"

namespace morvane {
namespace {

using test::ScopedTimeZone;

// One formatting case: the zone to set, the instant split into seconds and nanoseconds, and the
// exact expected text.
struct FormatCase {
  const char* zone;
  std::int64_t unix_seconds;
  std::uint32_t nanoseconds;
  const char* expected;
};

TEST(TimestampText, LocalTimeWithNumericOffsetAndShortestFraction) {
  // In the Berlin pair, the second instant is 2400 s later, but the offset drops by an hour, so
  // the wall clock reads 20 minutes earlier. For fractions, 100 ns needs nine digits because the
  // ninth-place digit is non-zero, while 123400000 needs six because the fourth digit is.
  const FormatCase cases[] = {
      {"UTC", 0, 0, "1970-01-01T00:00:00+00:00"},
      {"UTC", -1, 0, "1969-12-31T23:59:59+00:00"},
      {"Europe/Berlin", 1797199490, 123000000, "2026-12-13T23:04:50.123+01:00"},
      {"Europe/Berlin", 1782864000, 0, "2026-07-01T02:00:00+02:00"},
      // The autumn change in Berlin: the later instant shows the earlier wall time.
      {"Europe/Berlin", 1792888200, 0, "2026-10-25T02:30:00+02:00"},
      {"Europe/Berlin", 1792888200 + 2400, 0, "2026-10-25T02:10:00+01:00"},
      {"America/New_York", 1772953199, 0, "2026-03-08T01:59:59-05:00"},
      {"America/New_York", 1772953200, 0, "2026-03-08T03:00:00-04:00"},
      {"Asia/Kolkata", 1797199490, 0, "2026-12-14T03:34:50+05:30"},
      {"America/St_Johns", 1797199490, 0, "2026-12-13T18:34:50-03:30"},
      {"America/St_Johns", 1782864000, 0, "2026-06-30T21:30:00-02:30"},
      {"Pacific/Kiritimati", 1782864000, 0, "2026-07-01T14:00:00+14:00"},
      // Fractions: the fewest of 3, 6 or 9 digits that show every non-zero digit.
      {"UTC", 0, 1, "1970-01-01T00:00:00.000000001+00:00"},
      {"UTC", 0, 100, "1970-01-01T00:00:00.000000100+00:00"},
      {"UTC", 0, 1000, "1970-01-01T00:00:00.000001+00:00"},
      {"UTC", 0, 1000000, "1970-01-01T00:00:00.001+00:00"},
      {"UTC", 0, 500000000, "1970-01-01T00:00:00.500+00:00"},
      {"UTC", 0, 123400000, "1970-01-01T00:00:00.123400+00:00"},
      {"UTC", 0, 123456000, "1970-01-01T00:00:00.123456+00:00"},
      {"UTC", 0, 999999999, "1970-01-01T00:00:00.999999999+00:00"},
      // A zone that counts leap seconds shows one as second 60.
      {"right/UTC", 1483228826, 0, "2016-12-31T23:59:60+00:00"},
  };
  // A fresh ScopedTimeZone per case restores TZ before the next case sets its own.
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(timestamp_text({c.unix_seconds, c.nanoseconds}), c.expected) << c.zone << " " << c.unix_seconds;
  }
}

TEST(TimestampText, YearsBeyondFourDigitsAreRefused) {
  ScopedTimeZone zone("UTC");
  // The last second of year 9999 is the largest instant that formats; one second more throws
  // range_error.
  EXPECT_EQ(timestamp_text({253402300799, 0}), "9999-12-31T23:59:59+00:00");
  EXPECT_THROW(timestamp_text({253402300800, 0}), std::range_error);
  EXPECT_THROW(timestamp_text({-62167219201, 0}), std::range_error);  // the second before year 0
}

TEST(TimestampText, NowIsReadBackAsTheSameInstant) {
  for (const char* z : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata"}) {
    ScopedTimeZone zone(z);
    const Instant now = now_instant();
    // The text goes through the formatter and back through the parser in the same zone.
    const auto parsed = parse_timestamp_text(timestamp_text(now));
    ASSERT_TRUE(parsed) << z;
    // Equality includes the nanoseconds, so the formatter must not drop any non-zero fraction
    // digit.
    EXPECT_EQ(*parsed, now) << z;
  }
}

// One parse case; nullopt means the text must be refused.
struct ParseCase {
  const char* text;
  std::optional<Instant> expected;
};

TEST(ParseTimestampText, ReadsRfc3339AndRefusesEverythingElse) {
  // More than nine fraction digits are truncated, not rounded: .1234567891234 reads as 123456789
  // ns. Refused forms include a lower-case separator or zone letter, a space separator, a missing
  // offset, an empty fraction, an offset without a colon, offset hours above 14, minute 60,
  // trailing text, second 60, a leap day in a year without one, month 0 or 13, hour 24, a date
  // alone and empty text.
  const ParseCase cases[] = {
      {"1970-01-01T00:00:00Z", Instant{0, 0}},
      {"1970-01-01T00:00:00+00:00", Instant{0, 0}},
      {"1970-01-01T01:00:00+01:00", Instant{0, 0}},
      {"1969-12-31T19:00:00-05:00", Instant{0, 0}},
      {"2026-12-13T23:04:50.123+01:00", Instant{1797199490, 123000000}},
      {"2026-12-13T22:04:50.1Z", Instant{1797199490, 100000000}},
      {"2026-12-13T22:04:50.123456789Z", Instant{1797199490, 123456789}},
      {"2026-12-13T22:04:50.1234567891234Z", Instant{1797199490, 123456789}},
      {"2024-02-29T00:00:00Z", Instant{1709164800, 0}},
      {"2026-07-01T14:00:00+14:00", Instant{1782864000, 0}},
      {"2026-12-13T18:34:50-03:30", Instant{1797199490, 0}},
      {"2026-12-13t22:04:50Z", std::nullopt},
      {"2026-12-13T22:04:50z", std::nullopt},
      {"2026-12-13 22:04:50Z", std::nullopt},
      {"2026-12-13T22:04:50", std::nullopt},
      {"2026-12-13T22:04:50.Z", std::nullopt},
      {"2026-12-13T22:04:50+0100", std::nullopt},
      {"2026-12-13T22:04:50+15:00", std::nullopt},
      {"2026-12-13T22:04:50+01:60", std::nullopt},
      {"2026-12-13T22:04:50Zjunk", std::nullopt},
      {"2016-12-31T23:59:60Z", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-00-01T00:00:00Z", std::nullopt},
      {"2026-01-01T24:00:00Z", std::nullopt},
      {"2026-01-01", std::nullopt},
      {"", std::nullopt},
      {"x' OR 1=1 --", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_timestamp_text(c.text), c.expected) << c.text;
}

// What reads as a time here must read as the same instant in the engine's conversion that the history
// indexes (which keeps milliseconds, rounded), or instant comparisons would disagree with the rows' keys.
TEST(ParseTimestampText, AgreesWithTheEnginesConversion) {
  // An in-memory database, used only for the engine's date functions.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  // Whole seconds from '%s' times 1000, plus milliseconds from '%f'. '%f' yields SS.SSS, so substr
  // from position 4 keeps the three digits after the point.
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT CAST(strftime('%s', ?1) AS INTEGER) * 1000 + "
                               "CAST(substr(strftime('%f', ?1), 4) AS INTEGER)",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  // The inputs cover positive and negative offsets, fractions finer than a millisecond and year 1.
  for (const char* text : {"1970-01-01T00:00:00Z", "2026-12-13T23:04:50.123+01:00", "2026-10-25T02:10:00+01:00",
                           "2026-10-25T02:30:00.5+02:00", "1999-12-31T23:59:59.999999999-11:30",
                           "2024-02-29T12:00:00.0004+14:00", "0001-01-01T00:00:00Z"}) {
    const auto parsed = parse_timestamp_text(text);
    ASSERT_TRUE(parsed) << text;
    sqlite3_reset(stmt);
    // SQLITE_STATIC works here because each text is a string literal that outlives the step.
    sqlite3_bind_text(stmt, 1, text, -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // A NULL result means the engine could not read the text.
    ASSERT_EQ(sqlite3_column_type(stmt, 0), SQLITE_INTEGER) << "the engine refused " << text;
    const std::int64_t engine_ms = sqlite3_column_int64(stmt, 0);
    // Our side truncates the nanoseconds to whole milliseconds.
    const std::int64_t ours_ms = parsed->unix_seconds * 1000 + parsed->nanoseconds / 1000000;
    // The engine's value may be up to 1 ms higher, never lower. For example, .999999999 truncates
    // to 999 ms here, while a rounded engine value can come out one millisecond higher.
    EXPECT_LE(engine_ms - ours_ms, 1) << text;
    EXPECT_GE(engine_ms - ours_ms, 0) << text;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

}  // namespace
}  // namespace morvane
