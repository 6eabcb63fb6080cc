/*
 * Converts between Instant and RFC 3339 text. Formatting relies on localtime_r for the local
 * fields and tm_gmtoff for the offset. Parsing needs no zone data: it turns the civil date into a
 * day count with days_from_civil and subtracts the offset the text states. Fraction digits are
 * written in groups of three and read up to nine.
 */
#include "base/timestamp.hpp"

#include <time.h>

#include <cstdio>
#include <stdexcept>

namespace morvane {

namespace {

bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(std::int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Needs month 1..12: parse_timestamp_text checks that range first, in the same short-circuit
  // condition.
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Counting years from March puts the leap day at the end of each counted year, so January and
  // February belong to the year before.
  y -= m <= 2 ? 1 : 0;
  // Subtracting 399 first turns division of a negative year into floor division, so years before 0
  // fall into the era below.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Check with 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4×146097 +
  // 135080 − 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Reads exactly `count` decimal digits at `pos`; false when any is missing.
bool read_digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

}  // namespace

Instant now_instant() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return Instant{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

std::string timestamp_text(Instant at) {
  const time_t seconds = static_cast<time_t>(at.unix_seconds);
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) throw std::range_error("local time not representable");
  const long long year = static_cast<long long>(local.tm_year) + 1900;
  if (year < 0 || year > 9999) throw std::range_error("year " + std::to_string(year) + " beyond four digits");

  char text[48] = {};
  int n = std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d", year, local.tm_mon + 1,
                        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);

  // The modulo keeps an out-of-range field to at most nine digits.
  const std::uint32_t ns = at.nanoseconds % 1000000000u;
  if (ns != 0) {
    // Example: 123000000 prints .123, 123400000 prints .123400, and 5 prints .000000005.
    if (ns % 1000000u == 0)
      n += std::snprintf(text + n, sizeof text - n, ".%03u", ns / 1000000u);
    else if (ns % 1000u == 0)
      n += std::snprintf(text + n, sizeof text - n, ".%06u", ns / 1000u);
    else
      n += std::snprintf(text + n, sizeof text - n, ".%09u", ns);
  }

  // Offsets with a seconds part (only in zones' early history) lose it: RFC 3339 has no place for it.
  const long offset_minutes = local.tm_gmtoff / 60;
  // The sign is printed separately, so −330 minutes becomes -05:30.
  const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  std::snprintf(text + n, sizeof text - n, "%c%02ld:%02ld", offset_minutes < 0 ? '-' : '+', magnitude / 60,
                magnitude % 60);
  return text;
}

std::string timestamp_now_text() { return timestamp_text(now_instant()); }

std::optional<Instant> parse_timestamp_text(std::string_view t) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // read_digits checks its own bounds, and the test for a size of at least 20 comes before any
  // direct index, so t[4] through t[19] are in range.
  if (!read_digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !read_digits(t, 5, 2, month) ||
      t[7] != '-' || !read_digits(t, 8, 2, day) || t[10] != 'T' || !read_digits(t, 11, 2, hour) ||
      t[13] != ':' || !read_digits(t, 14, 2, minute) || t[16] != ':' || !read_digits(t, 17, 2, second))
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 59)
    return std::nullopt;

  std::size_t pos = 19;
  std::uint32_t nanoseconds = 0;
  if (t[pos] == '.') {
    ++pos;
    const std::size_t first = pos;
    std::uint32_t scale = 100000000u;
    // scale is the nanosecond value of the current digit; after nine digits it reaches 0, so later
    // digits add nothing. Example: .5 gives 500000000.
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
      nanoseconds += static_cast<std::uint32_t>(t[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == first) return std::nullopt;
  }

  std::int64_t offset_seconds = 0;
  if (pos < t.size() && t[pos] == 'Z') {
    ++pos;
  } else if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
    const bool negative = t[pos] == '-';
    int off_h = 0, off_m = 0;
    if (!read_digits(t, pos + 1, 2, off_h) || pos + 3 >= t.size() || t[pos + 3] != ':' ||
        !read_digits(t, pos + 4, 2, off_m) || off_h > 14 || off_m > 59)
      return std::nullopt;
    // Local time minus the offset is UTC: 12:00:00+02:00 yields 10:00:00 UTC.
    offset_seconds = (off_h * 3600 + off_m * 60) * (negative ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != t.size()) return std::nullopt;

  const std::int64_t local_seconds =
      days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return Instant{local_seconds - offset_seconds, nanoseconds};
}

}  // namespace morvane
