/*
 * Feeds raw message text to the command router and compares the envelopes it sends back, mostly
 * byte for byte. A message passes the sender and frame checks, then parsing, and then goes either
 * to the harness's dispatcher or, for window commands, to the fake window. The harness builds a
 * new router for each message, so whatever must outlast one message (answers, calls, held replies,
 * window state) lives in the harness.
 */
#include "shell/command_channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell/app_context.h"

namespace corvale::shell {
namespace {

// The sender route() uses unless a test passes another. Both fields count: the same address with
// false is refused below.
const MessageSource kPage{"corvale://localhost/index.html", true};

// Keeps what window commands changed, so a refused command shows as untouched state: the title is
// still "Quillory" and hides is still 0.
struct FakeWindow : WindowControl {
  std::string current = "Quillory";
  bool full = false;
  int hides = 0;
  void set_title(const std::string& t) override { current = t; }
  std::string title() const override { return current; }
  void set_fullscreen(bool on) override { full = on; }
  bool is_fullscreen() const override { return full; }
  void hide() override { ++hides; }
  bool has_tray() const override { return tray; }
  bool tray = false;
};

// Routes one message and collects every envelope sent back.
struct Harness {
  FakeWindow window;
  std::vector<std::string> answers;
  std::vector<CommandCall> calls;
  // Replies kept after the dispatcher has returned, to be answered or dropped later. Declared
  // after answers, so it is destroyed first: a reply still unanswered at that point can send its
  // envelope into a live vector.
  std::vector<CommandReply> held;
  // True means the name is known, even if no answer has been sent yet; false makes the router
  // answer "not found". The lambda holds this, so a Harness must stay where it was built.
  CommandDispatcher dispatcher = [this](CommandCall call, CommandReply reply) {
    if (call.name == "scan_snapshot") {
      calls.push_back(call);
      reply.ok(R"({"sequence":1})");
      return true;
    }
    if (call.name == "list_roots") {  // answers later
      calls.push_back(call);
      held.push_back(std::move(reply));
      return true;
    }
    // The reply parameter is destroyed unanswered here, which has to produce the "did not answer"
    // envelope.
    if (call.name == "lan_stop") return true;  // drops its answer
    return false;
  };
  void route(std::string_view message, MessageSource source = kPage) {
    // The router dies when this function returns, while a held reply may answer later, so a reply
    // must not depend on the router still existing.
    CommandRouter router(dispatcher, &window);
    router.route(source, message, [this](std::string e) { answers.push_back(std::move(e)); });
  }
};

TEST(CommandChannelTest, KnownCommandGetsItsResultWithArguments) {
  Harness h;
  h.route(R"({"cmd":"scan_snapshot","args":{"x":1}})");
  ASSERT_EQ(h.answers.size(), 1u);
  EXPECT_EQ(h.answers[0], R"({"ok":true,"value":{"sequence":1}})");
  ASSERT_EQ(h.calls.size(), 1u);
  EXPECT_EQ(json::to_json(h.calls[0].args), R"({"x":1})");
}

TEST(CommandChannelTest, MissingOrNullArgsAreAnEmptyObject) {
  // A handler gets {} in both cases and need not tell an absent args from a null one. Other
  // non-object values are malformed, as a later test shows.
  for (const char* message :
       {R"({"cmd":"scan_snapshot"})", R"({"cmd":"scan_snapshot","args":null})"}) {
    Harness h;
    h.route(message);
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(json::to_json(h.calls[0].args), "{}");
  }
}

TEST(CommandChannelTest, UnknownNamesAreNotFound) {
  // Names match exactly, including case and a trailing blank. An empty name is still a well-formed
  // string, so it is "not found" and not "ipc_malformed".
  for (const char* name : {"Scan_snapshot", "scan_snapshot ", "nope", ""}) {
    Harness h;
    h.route(std::string(R"({"cmd":")") + name + R"("})");
    ASSERT_EQ(h.answers.size(), 1u) << name;
    EXPECT_EQ(h.answers[0],
              std::string(R"({"ok":false,"error":"Command )") + name + R"( not found"})");
  }
}

TEST(CommandChannelTest, ForeignSendersAreRefusedBeforeAnythingRuns) {
  // The rows are a different origin, the right address with the flag false, the right host with a
  // port added, and an empty address.
  const MessageSource foreign[] = {{"https://example.com/", true},
                                   {"corvale://localhost/index.html", false},
                                   {"corvale://localhost:1/index.html", true},
                                   {"", true}};
  for (const MessageSource& source : foreign) {
    Harness h;
    h.route(R"({"cmd":"scan_snapshot"})", source);
    EXPECT_TRUE(h.calls.empty());
    ASSERT_EQ(h.answers.size(), 1u);
    EXPECT_EQ(h.answers[0], R"({"ok":false,"error":"ipc_forbidden"})");
  }
  // Window commands do not pass through the dispatcher, so an empty calls list would not show one
  // that ran; the hide count does.
  Harness h;
  h.route(R"({"cmd":"plugin:window|hide"})", {"https://example.com/", true});
  EXPECT_EQ(h.window.hides, 0);
}

TEST(CommandChannelTest, FrameTokenIsRequiredWhenSet) {
  // The token is checked before the message is judged in any other way: "not json" carries no
  // token and is forbidden, while a numeric cmd with the right token gets as far as
  // "ipc_malformed". A token of the wrong type or an empty one counts as wrong.
  struct Case {
    const char* message;
    const char* answer;
  } cases[] = {
      {R"({"cmd":"scan_snapshot","frame":"f00d"})", R"({"ok":true,"value":{"sequence":1}})"},
      {R"({"cmd":"scan_snapshot"})", R"({"ok":false,"error":"ipc_forbidden"})"},
      {R"({"cmd":"scan_snapshot","frame":"f00e"})", R"({"ok":false,"error":"ipc_forbidden"})"},
      {R"({"cmd":"scan_snapshot","frame":7})", R"({"ok":false,"error":"ipc_forbidden"})"},
      {R"({"cmd":"plugin:window|hide","frame":""})", R"({"ok":false,"error":"ipc_forbidden"})"},
      {"not json", R"({"ok":false,"error":"ipc_forbidden"})"},
      {R"({"cmd":5,"frame":"f00d"})", R"({"ok":false,"error":"ipc_malformed"})"},
  };
  for (const Case& c : cases) {
    Harness h;
    // Built here and not through route(), which passes no token and so accepts messages without a
    // frame.
    CommandRouter router(h.dispatcher, &h.window, "f00d");
    router.route(kPage, c.message, [&](std::string e) { h.answers.push_back(std::move(e)); });
    ASSERT_EQ(h.answers.size(), 1u) << c.message;
    EXPECT_EQ(h.answers[0], c.answer) << c.message;
    EXPECT_EQ(h.window.hides, 0);
  }
}

TEST(CommandChannelTest, MalformedMessages) {
  // The last row repeats a key: it is refused as a whole, so neither "a" nor "b" is looked up.
  for (const char* message :
       {"", "[]", "{", R"({"cmd":5})", R"({"args":{}})", R"({"cmd":"scan_snapshot","args":[1]})",
        R"({"cmd":"scan_snapshot","args":"x"})", R"({"cmd":"a","cmd":"b"})"}) {
    Harness h;
    h.route(message);
    ASSERT_EQ(h.answers.size(), 1u) << message;
    EXPECT_EQ(h.answers[0], R"({"ok":false,"error":"ipc_malformed"})") << message;
    EXPECT_TRUE(h.calls.empty());
  }
}

// A message over 8 MiB is refused before any call; one just under runs.
TEST(CommandChannelTest, OversizedMessagesAreMalformed) {
  const std::string head = R"({"cmd":"scan_snapshot","args":{"x":")";
  const std::string tail = R"("}})";
  const size_t limit = size_t{8} << 20;
  for (size_t size : {limit, limit + 1}) {
    Harness h;
    // The filler makes the whole message exactly size bytes: 8,388,608 is accepted and 8,388,609
    // is refused.
    h.route(head + std::string(size - head.size() - tail.size(), 'a') + tail);
    ASSERT_EQ(h.answers.size(), 1u);
    if (size <= limit) {
      EXPECT_EQ(h.answers[0], R"({"ok":true,"value":{"sequence":1}})");
      EXPECT_EQ(h.calls.size(), 1u);
    } else {
      EXPECT_EQ(h.answers[0], R"({"ok":false,"error":"ipc_malformed"})");
      EXPECT_TRUE(h.calls.empty());
    }
  }
}

TEST(CommandChannelTest, LateAnswerFromAnotherThreadIsSentOnce) {
  Harness h;
  h.route(R"({"cmd":"list_roots"})");
  EXPECT_TRUE(h.answers.empty());
  ASSERT_EQ(h.held.size(), 1u);
  // The join orders the other thread's write to answers before the reads below, as the harness has
  // no lock. The second call on the same reply must send nothing.
  std::thread([&] {
    h.held[0].ok("[]");
    h.held[0].fail("again");
  }).join();
  ASSERT_EQ(h.answers.size(), 1u);
  EXPECT_EQ(h.answers[0], R"({"ok":true,"value":[]})");
}

TEST(CommandChannelTest, DroppedAnswerStillAnswersTheCall) {
  Harness h;
  h.route(R"({"cmd":"lan_stop"})");
  ASSERT_EQ(h.answers.size(), 1u);
  EXPECT_EQ(h.answers[0], R"({"ok":false,"error":"Command lan_stop did not answer"})");
  Harness later;
  later.route(R"({"cmd":"list_roots"})");
  // Destroys the reply after route() has returned, so the envelope has to come from the reply
  // itself.
  later.held.clear();
  ASSERT_EQ(later.answers.size(), 1u);
  EXPECT_EQ(later.answers[0], R"({"ok":false,"error":"Command list_roots did not answer"})");
}

TEST(CommandChannelTest, ErrorTextIsEscapedIntoTheEnvelope) {
  EXPECT_EQ(envelope_text(CommandOutcome::failure("a \"b\"\n")),
            R"({"ok":false,"error":"a \"b\"\n"})");
  // A success value is JSON text already, and empty text becomes null so that the envelope stays
  // valid JSON.
  EXPECT_EQ(envelope_text(CommandOutcome::success("")), R"({"ok":true,"value":null})");
}

TEST(CommandChannelTest, OnlyGrantedWindowCommandsRun) {
  Harness h;
  h.route(R"({"cmd":"plugin:window|set_title","args":{"value":"미디어"}})");
  h.route(R"({"cmd":"plugin:window|set_fullscreen","args":{"value":true}})");
  h.route(R"({"cmd":"plugin:window|is_fullscreen"})");
  h.route(R"({"cmd":"plugin:window|hide"})");
  h.route(R"({"cmd":"plugin:app|version"})");
  h.route(R"({"cmd":"plugin:window|has_tray"})");
  h.window.tray = true;
  h.route(R"({"cmd":"plugin:window|has_tray"})");
  EXPECT_EQ(h.window.current, "미디어");
  EXPECT_TRUE(h.window.full);
  EXPECT_EQ(h.window.hides, 1);
  // Answers come in the order of the messages: index 2 is is_fullscreen after it was set, 4 the
  // version, 5 and 6 has_tray before and after the flag changes.
  ASSERT_EQ(h.answers.size(), 7u);
  EXPECT_EQ(h.answers[2], R"({"ok":true,"value":true})");
  EXPECT_EQ(h.answers[5], R"({"ok":true,"value":false})");
  EXPECT_EQ(h.answers[6], R"({"ok":true,"value":true})");
  EXPECT_EQ(h.answers[4],
            std::string(R"({"ok":true,"value":")") + std::string(app_version()) + "\"}");

  // These get "not allowed" where an unknown plain command gets "not found". Each carries a value,
  // so a set_title let through by mistake would change the title.
  for (const char* refused :
       {"plugin:dialog|open", "plugin:fs|read_file", "plugin:webview|internal_toggle_devtools",
        "plugin:shell|open", "plugin:window|set_title "}) {
    Harness r;
    r.route(std::string(R"({"cmd":")") + refused + R"(","args":{"value":"x"}})");
    ASSERT_EQ(r.answers.size(), 1u);
    EXPECT_EQ(r.answers[0],
              std::string(R"({"ok":false,"error":"Command )") + refused + R"( not allowed"})");
    EXPECT_EQ(r.window.current, "Quillory");
  }
}

TEST(CommandChannelTest, WindowCommandWithBadArgumentFails) {
  Harness h;
  h.route(R"({"cmd":"plugin:window|set_title","args":{"value":3}})");
  ASSERT_EQ(h.answers.size(), 1u);
  EXPECT_NE(h.answers[0].find("invalid args `value`"), std::string::npos);
  EXPECT_EQ(h.window.current, "Quillory");
}

}  // namespace
}  // namespace corvale::shell
