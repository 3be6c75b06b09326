// studio_lines, studio_edit, studio_accept_machine and studio_qa through the
// dispatcher: limits, the edit transitions and the project's updated_ms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "studio_commands_fixture.h"

namespace corvale::commands {
namespace {

using testing::StudioCommands;

// `n` counts units and not bytes: 2000 repeats of a four-byte character make a string of 8000
// bytes.
std::string repeat(const std::string& unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// One work, track, run and span, built in declaration order because each needs the id before it.
// The project starts with an updated_ms of 10, the value the tests compare with to see whether a
// command touched it.
struct LineFixture : StudioCommands {
  int64_t work_id = work("W");
  int64_t run_id = run(track(work_id, "t").file);
  int64_t span_id = span(run_id, 0);
  int64_t project_id = project(work_id, "en", 10);

  // `fields` carries its own leading comma, such as `,"text":"x"`. An empty string gives a call
  // with the two ids only.
  std::string edit_args(const std::string& fields) {
    return "{\"projectId\":" + std::to_string(project_id) +
           ",\"spanId\":" + std::to_string(span_id) + fields + "}";
  }
  // Answers the whole `studio_lines` array. The fixture has a single span, so a match found in it
  // can only come from that line.
  std::string edit_row() {
    return call("studio_lines", "{\"projectId\":" + std::to_string(project_id) + "}");
  }
};

TEST(StudioEdit, LimitsCountCharactersAndRefuseBeforeWriting) {
  LineFixture f;
  const std::string astral = "\xF0\x9F\x98\x80";  // U+1F600, four bytes
  struct Case {
    std::string fields;
    std::string expected;
  };
  // The accepted case must stay last, because the loop expects no stored edit until it has run.
  // Its text has 2000 characters but 8000 bytes and 4000 UTF-16 units, so it passes only if whole
  // characters are counted. The refused texts are one over: 2001 and 501.
  const std::vector<Case> cases = {
      {",\"text\":\"" + repeat("a", 2001) + "\"", "err TOO_LONG"},
      {",\"text\":\"a\",\"note\":\"" + repeat("n", 501) + "\"", "err TOO_LONG"},
      {",\"note\":\"" + repeat("n", 501) + "\"", "err TOO_LONG"},  // no text: still checked
      {",\"text\":\"" + repeat(astral, 2000) + "\",\"note\":\"" + repeat("n", 500) + "\"",
       "ok null"},
  };
  // Differs from the fixture's 10, so a refused call that still stamped the project would show.
  f.clock->set_ms(20);
  for (const Case& c : cases) {
    EXPECT_EQ(f.call("studio_edit", f.edit_args(c.fields)), c.expected);
    EXPECT_EQ(f.value("SELECT count(*) FROM subtitle_edit"), c.expected == "ok null" ? 1 : 0);
    EXPECT_EQ(f.value("SELECT updated_ms FROM subtitle_project"),
              c.expected == "ok null" ? 20 : 10);
  }
  // SQLite's `length` counts characters in a text value, hence 2000 here and not 8000. The text
  // was stored uncut.
  EXPECT_EQ(f.value("SELECT length(text) FROM subtitle_edit"), 2000);
}

TEST(StudioEdit, TransitionsAndTheProjectTime) {
  LineFixture f;
  f.clock->set_ms(100);
  // An empty text is still an edit and is stored as "". Only a call without the text key removes
  // the row, as the last step of this test shows.
  EXPECT_EQ(f.call("studio_edit", f.edit_args(",\"text\":\"\"")), "ok null");
  EXPECT_NE(f.edit_row().find("\"edit\":\"\",\"note\":\"\",\"locked\":false"), std::string::npos);
  EXPECT_EQ(f.value("SELECT updated_ms FROM subtitle_project"), 100);

  f.clock->set_ms(200);
  EXPECT_EQ(f.call("studio_edit", f.edit_args(",\"text\":\"x\",\"note\":\"why\",\"locked\":true")),
            "ok null");
  EXPECT_NE(f.edit_row().find("\"edit\":\"x\",\"note\":\"why\",\"locked\":true"),
            std::string::npos);
  EXPECT_EQ(f.value("SELECT updated_ms FROM subtitle_edit"), 200);

  // A text on a locked edit without `locked` stores it unlocked.
  f.clock->set_ms(300);
  // An explicit null counts as a missing `locked`. The note "why" is gone as well: each edit
  // replaces text, note and lock together, and nothing is carried over from the row before.
  EXPECT_EQ(f.call("studio_edit", f.edit_args(",\"text\":\"y\",\"locked\":null")), "ok null");
  EXPECT_NE(f.edit_row().find("\"edit\":\"y\",\"note\":\"\",\"locked\":false"), std::string::npos);

  // No text deletes a locked edit; a long note still fails first.
  EXPECT_EQ(f.call("studio_edit", f.edit_args(",\"text\":\"z\",\"locked\":true")), "ok null");
  // The length check comes before the delete, so the row stored just above must survive this call.
  EXPECT_EQ(f.call("studio_edit", f.edit_args(",\"note\":\"" + repeat("n", 501) + "\"")),
            "err TOO_LONG");
  EXPECT_EQ(f.value("SELECT count(*) FROM subtitle_edit"), 1);
  f.clock->set_ms(400);
  // Without a text, the note and the lock are accepted but have no effect. The line then lists a
  // null edit, which differs from the stored "" seen at the start.
  EXPECT_EQ(f.call("studio_edit", f.edit_args(",\"note\":\"ignored\",\"locked\":true")), "ok null");
  EXPECT_EQ(f.value("SELECT count(*) FROM subtitle_edit"), 0);
  EXPECT_NE(f.edit_row().find("\"edit\":null,\"note\":\"\",\"locked\":false"), std::string::npos);
  // Deleting an edit counts as a change to the project, so its time moves to 400.
  EXPECT_EQ(f.value("SELECT updated_ms FROM subtitle_project"), 400);
}

TEST(StudioEdit, UnknownProjectWithoutTextIsNullWithTextAForeignKeyError) {
  LineFixture f;
  // The object is left open so that each call below can close it directly or add a text first.
  const std::string unknown = "{\"projectId\":" + std::to_string(f.project_id + 9) +
                              ",\"spanId\":" + std::to_string(f.span_id);
  // Without a text there is only a row to delete, and deleting nothing succeeds. With a text the
  // insert reaches the foreign key on the missing project, and SQLite's own message comes back
  // behind the prefix.
  EXPECT_EQ(f.call("studio_edit", unknown + "}"), "ok null");
  EXPECT_EQ(f.call("studio_edit", unknown + ",\"text\":\"t\"}"),
            "err STORAGE_ERROR: SQLite: FOREIGN KEY constraint failed");
  EXPECT_EQ(f.value("SELECT count(*) FROM subtitle_edit"), 0);
  // A fractional id fails while the arguments are read, so the error names the key and the
  // command. Only the start is compared, which leaves the parser's wording free.
  EXPECT_EQ(f.call("studio_edit", "{\"projectId\":1,\"spanId\":1.5}")
                .rfind("err invalid args `spanId` for command `studio_edit`", 0),
            0u);
}

TEST(StudioLinesCommand, AnswersTheArrayOrTheBareCode) {
  LineFixture f;
  // A project whose work has no transcript. It separates an empty answer, `[]`, from the error for
  // an id without a project.
  const int64_t other = f.project(f.work("Empty"), "en");
  EXPECT_EQ(f.call("studio_lines", "{\"projectId\":" + std::to_string(other) + "}"), "ok []");
  EXPECT_EQ(f.call("studio_lines", "{\"projectId\":999}"), "err PROJECT_MISSING");
  EXPECT_EQ(f.call("studio_accept_machine", "{\"projectId\":999}"), "err PROJECT_MISSING");
  EXPECT_EQ(f.call("studio_qa", "{\"projectId\":999}"), "err PROJECT_MISSING");
  EXPECT_EQ(f.call("studio_qa", "{\"projectId\":" + std::to_string(other) + "}"), "ok []");
  // The span has neither an edit nor a translation yet, which QA reports as one EMPTY error for
  // that span.
  EXPECT_EQ(f.call("studio_qa", "{\"projectId\":" + std::to_string(f.project_id) + "}"),
            "ok [{\"span_id\":" + std::to_string(f.span_id) +
                ",\"code\":\"EMPTY\",\"severity\":\"error\",\"detail\":\"\"}]");
  // Added only after the QA call, which would otherwise have had a translation to look at.
  // Accepting then copies this text into an edit, and the answer 1 is the number of lines taken
  // over.
  f.translation(f.span_id, "en", "m1", "machine");
  EXPECT_EQ(f.call("studio_accept_machine", "{\"projectId\":" + std::to_string(f.project_id) + "}"),
            "ok 1");
  EXPECT_NE(f.edit_row().find("\"machine\":\"machine\",\"edit\":\"machine\""), std::string::npos);
  // Accepting machine lines leaves the project's time at its starting 10, unlike `studio_edit`.
  // The id is needed in the query because this test has two projects.
  EXPECT_EQ(
      f.value("SELECT updated_ms FROM subtitle_project WHERE id=" + std::to_string(f.project_id)),
      10);
}

}  // namespace
}  // namespace corvale::commands
