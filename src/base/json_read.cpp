/*
 * Converts JSON values to typed C++ values and throws ConversionError with a cause built from
 * describe() when a value does not fit. Every integer reader goes through integer<T>, which does
 * the range check. field and optional_field first require an object. Args reads a command's
 * arguments by key: it finds the member, runs a converter on it, and rethrows any ConversionError
 * as a CommandError that names the key and the command.
 */
#include "base/json_read.hpp"

#include <cmath>
#include <limits>

#include "base/command_error.hpp"

namespace morvane::json_read {

// Names the value's JSON kind and, for scalars, its text. A float 3.5 gives "floating point
// `3.5`". A string gives its dump(), so the quotes are kept, as in "string \"3\"". Arrays and
// objects are named without their contents.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "a sequence";
    case Json::value_t::object: return "a map";
    default: return "a value";
  }
}

namespace {

// Used when the JSON kind is wrong, while invalid_value is used when the kind is right but the
// number is out of range. Both are noreturn, so callers need no return after them.
[[noreturn]] void invalid_type(const Json& v, std::string_view expected) {
  throw ConversionError("invalid type: " + describe(v) + ", expected " + std::string(expected));
}
[[noreturn]] void invalid_value(const Json& v, std::string_view expected) {
  throw ConversionError("invalid value: " + describe(v) + ", expected " + std::string(expected));
}

// Whole JSON numbers only; floats (even 3.0) are refused, as is text.
template <class T>
T integer(const Json& v, std::string_view name) {
  // Non-negative integers held as unsigned arrive here. For example, 300 read as u8 exceeds 255
  // and gives "invalid value: integer `300`, expected u8".
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) invalid_value(v, name);
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    // Negatives are refused before the cast, so -1 read as u32 is reported rather than wrapped to
    // 4294967295.
    if constexpr (std::is_unsigned_v<T>) {
      if (i < 0) invalid_value(v, name);
      if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        invalid_value(v, name);
    } else {
      // Signed targets check both bounds in 64 bits. For example, -3000000000 read as i32 is below
      // its minimum.
      if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        invalid_value(v, name);
    }
    return static_cast<T>(i);
  }
  // Floats, strings, booleans, null, arrays and objects all end here as "invalid type".
  invalid_type(v, name);
}

}  // namespace

std::uint32_t u32(const Json& v) { return integer<std::uint32_t>(v, "u32"); }
std::uint64_t u64(const Json& v) { return integer<std::uint64_t>(v, "u64"); }
std::int64_t i64(const Json& v) { return integer<std::int64_t>(v, "i64"); }
std::int32_t i32(const Json& v) { return integer<std::int32_t>(v, "i32"); }
std::uint8_t u8(const Json& v) { return integer<std::uint8_t>(v, "u8"); }

// Integers are accepted too and are converted to double.
double f64(const Json& v) {
  if (!v.is_number()) invalid_type(v, "f64");
  return v.get<double>();
}

bool boolean(const Json& v) {
  if (!v.is_boolean()) invalid_type(v, "a boolean");
  return v.get<bool>();
}

std::string text(const Json& v) {
  if (!v.is_string()) invalid_type(v, "a string");
  return v.get<std::string>();
}

// Only null is mapped to nullopt. Any other non-string kind is refused with "expected a string".
std::optional<std::string> text_or_null(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return text(v);
}

const Json& object(const Json& v) {
  if (!v.is_object()) invalid_type(v, "a map");
  return v;
}

// Each element goes through i64, so the first bad element throws with its own description and no
// index.
std::vector<std::int64_t> i64_array(const Json& v) {
  if (!v.is_array()) invalid_type(v, "a sequence");
  std::vector<std::int64_t> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(i64(item));
  return out;
}

// A non-object is refused as "a map" before any lookup.
const Json& field(const Json& obj, std::string_view key) {
  object(obj);
  auto it = obj.find(key);
  if (it == obj.end()) throw ConversionError("missing field `" + std::string(key) + "`");
  return *it;
}

// A member that is present but null is treated the same as a missing one.
const Json* optional_field(const Json& obj, std::string_view key) {
  object(obj);
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace morvane::json_read

namespace morvane {

// A non-object argument value has no members here, so any key read from it fails as a missing key
// rather than as a type error.
const Json& Args::member(std::string_view key) const {
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) return *it;
  }
  fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
}

// Missing keys and non-object arguments both read as nullopt. A present member that is neither
// null nor a string is reported through fail.
std::optional<std::string> Args::text_or_null(std::string_view key) const {
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it == args_.end()) return std::nullopt;
    try {
      return json_read::text_or_null(*it);
    } catch (const ConversionError& e) {
      fail(key, e.what());
    }
  }
  return std::nullopt;
}

// The cause is appended after the key and command, for example "invalid args `k` for command `c`:
// invalid type: null, expected u32".
void Args::fail(std::string_view key, std::string_view cause) const {
  throw CommandError("invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
                     "`: " + std::string(cause));
}

}  // namespace morvane
