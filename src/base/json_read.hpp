#pragma once
// Typed readers for JSON values. Integers must be whole JSON numbers: a fraction, a negative number for an
// unsigned type, a value out of range or a number given as text is refused. Every refusal text is made here.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace morvane {

// The cause of a failed conversion, e.g. "invalid type: floating point `3.5`, expected u32".
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(const std::string& cause) : std::runtime_error(cause) {}
};

namespace json_read {

std::uint32_t u32(const Json& v);
std::uint64_t u64(const Json& v);
std::int64_t i64(const Json& v);
std::int32_t i32(const Json& v);
std::uint8_t u8(const Json& v);
double f64(const Json& v);
bool boolean(const Json& v);
std::string text(const Json& v);
std::optional<std::string> text_or_null(const Json& v);
const Json& object(const Json& v);
std::vector<std::int64_t> i64_array(const Json& v);

// A member of an object; a missing one is refused with "missing field `key`".
const Json& field(const Json& obj, std::string_view key);
// A member that may be absent (null counts as absent).
const Json* optional_field(const Json& obj, std::string_view key);

// How a value is named in causes: "floating point `3.5`", "string \"3\"", "integer `-1`", "null".
std::string describe(const Json& v);

}  // namespace json_read

// The arguments of one command invocation, read by key. A failure throws CommandError with the
// "invalid args `key` for command `name`: cause" text that the page receives.
class Args {
 public:
  Args(std::string_view command, const Json& args) : command_(command), args_(args) {}

  std::uint32_t u32(std::string_view key) const { return read(key, json_read::u32); }
  std::uint64_t u64(std::string_view key) const { return read(key, json_read::u64); }
  std::int64_t i64(std::string_view key) const { return read(key, json_read::i64); }
  bool boolean(std::string_view key) const { return read(key, json_read::boolean); }
  std::string text(std::string_view key) const { return read(key, json_read::text); }
  // A missing key reads as null.
  std::optional<std::string> text_or_null(std::string_view key) const;
  std::vector<std::int64_t> i64_array(std::string_view key) const { return read(key, json_read::i64_array); }

  // Reads the member with a converter of one's own (objects such as DeviceRect), same error texts.
  template <class F>
  auto read(std::string_view key, F&& convert) const -> decltype(convert(std::declval<const Json&>())) {
    const Json& v = member(key);
    try {
      return convert(v);
    } catch (const ConversionError& e) {
      fail(key, e.what());
    }
  }

  std::string_view command() const { return command_; }
  const Json& raw() const { return args_; }

 private:
  const Json& member(std::string_view key) const;
  [[noreturn]] void fail(std::string_view key, std::string_view cause) const;
  std::string_view command_;
  const Json& args_;
};

}  // namespace morvane
