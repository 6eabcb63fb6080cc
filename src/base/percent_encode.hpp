#pragma once
// Percent-encoding of a text for a query value in a page address.
#include <string>
#include <string_view>

namespace morvane {

// Keeps A-Z, a-z, 0-9 and "-._~"; every other UTF-8 byte becomes "%" and two upper-case hex digits, so
// the result can sit inside a quoted script or an address without changing what either means.
std::string percent_encode_query(std::string_view text);

}  // namespace morvane
