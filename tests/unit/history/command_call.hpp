#pragma once
// Runs one command of the table to its end on the calling thread, as the router's task would.
#include <gtest/gtest.h>

#include "app/router.hpp"
#include "control/command_table.hpp"
#include "fake_platform.hpp"

namespace morvane::test {

struct CallResult {
  std::optional<Json> json;
  std::optional<std::string> error;
};

inline CallResult call_command(App& app, const std::string& name, Json args = Json::object()) {
  Router router(app, command_table());
  const CommandEntry* entry = router.find(name);
  if (!entry) return {std::nullopt, "Command " + name + " not found"};
  auto reply = std::make_shared<fake::RecordingReply>();
  Invocation invocation{name, std::move(args), "main", reply};
  Router::execute(app, *entry, invocation);
  EXPECT_EQ(reply->answers(), 1) << name;
  return {reply->json_value(), reply->rejection()};
}

}  // namespace morvane::test
