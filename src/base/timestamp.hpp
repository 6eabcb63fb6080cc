#pragma once
// Timestamp texts: RFC 3339 in local time with a numeric offset, the form of every time the history stores
// or compares (a row's created_at, a capture's createdAt, the retention cut-off). One routine writes them
// all, so texts written by saving, listing and pruning agree byte for byte.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// A point in time: seconds since the Unix epoch (UTC) plus the nanoseconds within that second.
struct Instant {
  std::int64_t unix_seconds = 0;
  std::uint32_t nanoseconds = 0;  // 0 .. 999,999,999

  friend bool operator==(const Instant&, const Instant&) = default;
};

// The wall clock now.
Instant now_instant();

// "2026-12-13T23:04:50.123+01:00": local date and time, a fraction only when the sub-second part is not
// zero (3, 6 or 9 digits, the fewest that show every non-zero digit), and the offset in force at that
// instant as +HH:MM (UTC is +00:00, never Z). Throws std::range_error when the local year does not fit in
// four digits or the local time cannot be computed.
std::string timestamp_text(Instant at);

// timestamp_text(now_instant()).
std::string timestamp_now_text();

// Reads an RFC 3339 date-time: YYYY-MM-DDTHH:MM:SS, an optional fraction of any length (digits after the
// ninth are dropped), then Z or +HH:MM / -HH:MM (offset hours up to 14). Upper-case T and Z only; a
// leap second (second 60) is refused, as is any invalid calendar date. nullopt when the text is not of
// this form.
std::optional<Instant> parse_timestamp_text(std::string_view text);

}  // namespace morvane
