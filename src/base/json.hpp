#pragma once
// One JSON type for the whole program: ordered, so replies keep the key order they are built in.
#include <nlohmann/json.hpp>

namespace morvane {
using Json = nlohmann::ordered_json;
}
