/*
 * Turns the JSON arguments of the dialog commands into request structs through the request
 * readers. It checks the defaults for absent keys and that values of the wrong shape are refused.
 * Each refusal is a CommandError whose message names the key and the command.
 */
#include "platform/dialogs.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base/command_error.hpp"

namespace morvane {
namespace {

// Returns the refusal text, or "accepted" when the reader returns normally. Only CommandError is
// caught, so any other exception fails the test.
std::string refusal(const std::function<void()>& read) {
  try {
    read();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "accepted";
}

TEST(DialogRequests, FileDialogArgumentsAreReadWithTheirDefaults) {
  const FileDialogRequest none = read_file_dialog_request(kDialogOpen, Json::object());
  // Absent keys leave the optional fields empty, multiple false and filters empty.
  EXPECT_FALSE(none.title || none.default_path || none.directory || none.multiple);
  EXPECT_TRUE(none.filters.empty());

  const FileDialogRequest full = read_file_dialog_request(
      kDialogSave, Json::parse(R"({"title": "Save As", "defaultPath": "/p/a.png", "directory": false, "multiple": true,
                                   "filters": [{"name": "PNG", "extensions": ["png"]},
                                               {"name": "ffmpeg", "extensions": [], "patterns": ["ffmpeg*"]}]})"));
  EXPECT_EQ(full.title, "Save As");
  EXPECT_EQ(full.default_path, "/p/a.png");
  EXPECT_TRUE(full.multiple);
  ASSERT_EQ(full.filters.size(), 2u);
  EXPECT_EQ(full.filters[0].extensions, std::vector<std::string>{"png"});
  EXPECT_EQ(full.filters[1].patterns, std::vector<std::string>{"ffmpeg*"});
}

// Only the start of each message is compared, except for the kind case, whose whole message is
// given. A filter without "extensions" or with a string in its place is refused like a non-array
// "filters".
TEST(DialogRequests, ArgumentsOfTheWrongShapeAreRefusedNamingKeyAndCommand) {
  const struct {
    const char* op;
    const char* args;
    const char* refusal_start;
  } cases[] = {
      {kDialogSave, R"({"filters": "png"})", "invalid args `filters` for command `plugin:dialog|save`: "},
      {kDialogOpen, R"({"filters": [{"name": "PNG"}]})", "invalid args `filters` for command `plugin:dialog|open`: "},
      {kDialogOpen, R"({"filters": [{"name": "PNG", "extensions": "png"}]})", "invalid args `filters` for command `plugin:dialog|open`: "},
      {kDialogOpen, R"({"title": 3})", "invalid args `title` for command `plugin:dialog|open`: "},
      {kDialogOpen, R"({"multiple": "yes"})", "invalid args `multiple` for command `plugin:dialog|open`: "},
      {kDialogMessage, R"({})", "invalid args `message` for command `plugin:dialog|message`: "},
      {kDialogConfirm, R"({"message": "Sure?", "kind": "question"})",
       "invalid args `kind` for command `plugin:dialog|confirm`: expected \"info\", \"warning\" or \"error\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Json args = Json::parse(c.args);
    const std::string op = c.op;
    // Message and confirm arguments go to the message reader; the others go to the file reader.
    const bool message = op == kDialogMessage || op == kDialogConfirm;
    const std::string got = refusal([&] {
      if (message) read_message_dialog_request(op, args);
      else read_file_dialog_request(op, args);
    });
    // rfind with position 0 equals 0 only when got starts with the expected prefix.
    EXPECT_EQ(got.rfind(c.refusal_start, 0), 0u) << got;
  }
}

TEST(DialogRequests, MessageKindsAndTitle) {
  const struct {
    const char* args;
    MessageKind kind;
  } cases[] = {
      {R"({"message": "m"})", MessageKind::kInfo},
      {R"({"message": "m", "kind": "info"})", MessageKind::kInfo},
      {R"({"message": "m", "kind": "warning"})", MessageKind::kWarning},
      {R"({"message": "m", "kind": "error", "title": "Oops"})", MessageKind::kError},
  };
  // A missing kind reads as info, and the other two names map to their own kinds.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const MessageDialogRequest request = read_message_dialog_request(kDialogMessage, Json::parse(c.args));
    EXPECT_EQ(request.message, "m");
    EXPECT_EQ(request.kind, c.kind);
  }
  EXPECT_EQ(read_message_dialog_request(kDialogConfirm, Json::parse(R"({"message": "m", "title": "Oops"})")).title,
            "Oops");
}

}  // namespace
}  // namespace morvane
