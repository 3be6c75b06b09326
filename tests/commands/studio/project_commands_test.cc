// studio_projects, studio_create, studio_update and studio_delete through
// the dispatcher: answers, error texts and what each leaves in the catalogue.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "commands/studio/studio_errors.h"
#include "studio_commands_fixture.h"

namespace corvale::commands {
namespace {

using testing::StudioCommands;

// Keys inside the input use snake_case, while the command's own arguments, such as `projectId`,
// use camelCase. `extra` holds optional fields and starts with a comma. Nothing is escaped, so the
// values must already fit in a JSON string.
std::string input(int64_t work, const std::string& lang, const std::string& rights,
                  const std::string& extra = "") {
  return "{\"work_id\":" + std::to_string(work) + ",\"target_lang\":\"" + lang +
         "\",\"rights\":\"" + rights + "\"" + extra + "}";
}

std::string create_args(const std::string& in) { return "{\"input\":" + in + "}"; }

std::string update_args(int64_t project, const std::string& in, const std::string& status) {
  return "{\"projectId\":" + std::to_string(project) + ",\"input\":" + in + ",\"status\":\"" +
         status + "\"}";
}

TEST(StudioCreate, MakesADraftWithTrimmedTextsAndReturnsTheSameIdAgain) {
  StudioCommands f;
  const int64_t work = f.work("W");
  f.clock->set_ms(7000);
  // The note is wrapped in an ideographic space, a blank and a tab, and all of them must go. The
  // tab is a JSON escape that the parser decodes. The blank before "deal" also ends the hex
  // escape: C++ would otherwise read the "dea" as more hex digits.
  const std::string first =
      f.call("studio_create",
             create_args(input(work, "en", "licensed",
                               ",\"rights_note\":\"\xE3\x80\x80 deal\\t\",\"licensor\":\"  Name \","
                               "\"translator\":\"T\"")));
  ASSERT_EQ(first.rfind("ok ", 0), 0u) << first;
  const int64_t id = std::stoll(first.substr(3));
  // One query checks the whole row: the count is 1 only if every condition holds. The reviewer was
  // not sent and is stored as an empty text.
  EXPECT_EQ(f.value("SELECT count(*) FROM subtitle_project WHERE id=" + std::to_string(id) +
                    " AND status='draft' AND created_ms=7000 AND updated_ms=7000 AND "
                    "licensor='Name' AND rights_note='deal' AND translator='T' AND reviewer=''"),
            1);

  // The same work and language again: the first project, unchanged.
  f.clock->set_ms(9000);
  // Different rights and a later clock show that the existing row is returned and not updated: it
  // keeps "licensed" and 7000.
  EXPECT_EQ(f.call("studio_create", create_args(input(work, "en", "personal"))), first);
  EXPECT_EQ(f.value("SELECT count(*) FROM subtitle_project WHERE rights='licensed' AND "
                    "updated_ms=7000"),
            1);
  EXPECT_EQ(f.value("SELECT count(*) FROM subtitle_project"), 1);

  // A clock before 1970 stamps 0.
  f.clock->set_ms(-20);
  // Another language is another project, so this really inserts a row and stamps it with the
  // negative clock.
  const std::string ko = f.call("studio_create", create_args(input(work, "ko", "own_work")));
  EXPECT_EQ(f.value("SELECT created_ms+updated_ms FROM subtitle_project WHERE id=" + ko.substr(3)),
            0);
}

TEST(StudioCreate, RefusalsWriteNothing) {
  StudioCommands f;
  const int64_t work = f.work("W");
  struct Case {
    std::string args;
    std::string expected;
  };
  // Each row breaks one rule, except the second, which has both a bad input and work id 0. It
  // answers INVALID_PROJECT, so the input is checked before the work is looked up. Rights are
  // case-sensitive, and a note of blanks counts as no note after trimming.
  const std::vector<Case> cases = {
      {create_args(input(work + 1, "en", "personal")), "err WORK_MISSING"},
      {create_args(input(0, "EN", "personal")), "err INVALID_PROJECT"},
      {create_args(input(work, "en", "Personal")), "err INVALID_RIGHTS"},
      {create_args(input(work, "en", "licensed", ",\"rights_note\":\"   \"")),
       "err LICENSE_NOTE_REQUIRED"},
      {create_args(
           input(work, "en", "personal", ",\"reviewer\":\"" + std::string(201, 'r') + "\"")),
       "err TOO_LONG"},
  };
  for (const Case& c : cases) EXPECT_EQ(f.call("studio_create", c.args), c.expected) << c.args;
  EXPECT_EQ(f.value("SELECT count(*) FROM subtitle_project"), 0);

  // Argument errors name the key and the command.
  EXPECT_EQ(f.call("studio_create", "{}"),
            "err invalid args `input` for command `studio_create`: command studio_create missing "
            "required key input");
  // The field is missing inside the object, but the error still names the outer key `input`. The
  // parser's own message follows it.
  const std::string missing =
      f.call("studio_create", "{\"input\":{\"work_id\":1,\"rights\":\"personal\"}}");
  EXPECT_EQ(missing.rfind("err invalid args `input` for command `studio_create`: ", 0), 0u);
  EXPECT_NE(missing.find("missing field `target_lang`"), std::string::npos) << missing;
}

TEST(StudioCreate, ConcurrentCreatesReturnOneId) {
  StudioCommands f;
  const int64_t work = f.work("W");
  std::vector<std::future<std::string>> calls;
  // The calls alternate between two rights values. Only work and language identify a project, so
  // all four must still end in one row, with the rights of whichever call came first.
  for (int i = 0; i < 4; ++i)
    calls.push_back(std::async(std::launch::async, [&f, work, i] {
      return f.call("studio_create",
                    create_args(input(work, "en", i % 2 ? "personal" : "own_work")));
    }));
  const std::string first = calls[0].get();
  ASSERT_EQ(first.rfind("ok ", 0), 0u) << first;
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].get(), first);
  EXPECT_EQ(f.value("SELECT count(*) FROM subtitle_project"), 1);
}

TEST(StudioUpdate, ChecksInputThenStatusThenTheProject) {
  StudioCommands f;
  const int64_t work = f.work("W");
  const int64_t p = f.project(work, "en", 100);
  struct Case {
    std::string args;
    std::string expected;
  };
  // Each later row adds a second fault to show which one wins. With an unknown project a bad
  // status is reported first, and with a bad status a missing licence note is reported first. The
  // project is therefore looked up last.
  const std::vector<Case> cases = {
      {update_args(p + 1, input(work, "en", "personal"), "draft"), "err PROJECT_MISSING"},
      {update_args(p + 1, input(work, "en", "personal"), "done"), "err INVALID_STATUS"},
      {update_args(p, input(0, "en", "personal"), "draft"), "err INVALID_PROJECT"},
      {update_args(p, input(work, "en", "personal"), "Final"), "err INVALID_STATUS"},
      {update_args(p, input(work, "en", "licensed"), "Final"), "err LICENSE_NOTE_REQUIRED"},
  };
  for (const Case& c : cases) EXPECT_EQ(f.call("studio_update", c.args), c.expected) << c.args;
  // The project keeps its 100, so no refused update stamped it.
  EXPECT_EQ(f.value("SELECT updated_ms FROM subtitle_project"), 100);
}

TEST(StudioUpdate, StoresTrimmedValuesAndMovesTheProjectToTheTop) {
  StudioCommands f;
  const int64_t work = f.work("W");
  const int64_t p = f.project(work, "en", 100);
  const int64_t newer = f.project(work, "ko", 200);
  // Holds the values the project already has. An update that changes nothing must still stamp the
  // time and move the project up.
  const std::string same = update_args(p, input(work, "en", "personal"), "draft");

  std::string listed = f.call("studio_projects");
  // The order is read from the positions in the JSON text, where 200 comes before 100. The opening
  // quote in `"id":` keeps the search from matching inside "work_id".
  EXPECT_LT(listed.find("\"id\":" + std::to_string(newer)),
            listed.find("\"id\":" + std::to_string(p)));
  f.clock->set_ms(300);
  EXPECT_EQ(f.call("studio_update", same), "ok null");
  listed = f.call("studio_projects");
  EXPECT_LT(listed.find("\"id\":" + std::to_string(p)),
            listed.find("\"id\":" + std::to_string(newer)));

  f.clock->set_ms(400);
  EXPECT_EQ(f.call("studio_update",
                   update_args(p,
                               input(work, "en", "licensed",
                                     ",\"rights_note\":\" agreement 7 \",\"reviewer\":\" R\""),
                               "final")),
            "ok null");
  // The blanks around the note and the reviewer are gone. `created_ms` is still the fixture's 1,
  // so an update moves only the other time.
  EXPECT_EQ(f.value("SELECT count(*) FROM subtitle_project WHERE id=" + std::to_string(p) +
                    " AND rights='licensed' AND rights_note='agreement 7' AND reviewer='R' AND "
                    "status='final' AND updated_ms=400 AND created_ms=1"),
            1);
  // Any status may follow any other.
  EXPECT_EQ(f.call("studio_update", same), "ok null");
  EXPECT_EQ(f.value("SELECT count(*) FROM subtitle_project WHERE status='draft'"), 2);
}

TEST(StudioDelete, RemovesTheProjectAndItsEditsOnlyAndAcceptsUnknownIds) {
  StudioCommands f;
  const int64_t work = f.work("W");
  f.transcribed(work, "t", 40);
  const int64_t p = f.project(work, "en");
  // Relies on the new catalogue numbering the 40 spans from 1.
  for (int64_t span = 1; span <= 40; ++span) f.edit(p, span);
  // This term belongs to the work, and the translation below to a span. Neither hangs on the
  // project, so both must outlive it.
  f.exec("INSERT INTO glossary_term(scope,scope_id,target_lang,source,target) VALUES('work'," +
         std::to_string(work) + ",'en','a','b')");
  f.translation(1, "en", "own");

  // An unknown id is accepted, and the 40 edits show that it removed nothing.
  EXPECT_EQ(f.call("studio_delete", "{\"projectId\":" + std::to_string(p + 5) + "}"), "ok null");
  EXPECT_EQ(f.value("SELECT count(*) FROM subtitle_edit"), 40);
  EXPECT_EQ(f.call("studio_delete", "{\"projectId\":" + std::to_string(p) + "}"), "ok null");
  EXPECT_EQ(f.value("SELECT count(*) FROM subtitle_edit"), 0);
  EXPECT_EQ(f.value("SELECT count(*) FROM glossary_term"), 1);
  EXPECT_EQ(f.value("SELECT count(*) FROM transcript_translation"), 1);
  EXPECT_EQ(f.call("studio_projects"), "ok []");

  // A new project for the same work and language must not inherit the old edits. It lists 40 lines
  // from the transcript, and 0 machine lines because the only translation left is an own one.
  const std::string again = f.call("studio_create", create_args(input(work, "en", "personal")));
  ASSERT_EQ(again.rfind("ok ", 0), 0u);
  const std::string listed = f.call("studio_projects");
  EXPECT_NE(listed.find("\"status\":\"draft\",\"lines\":40,\"machine\":0,\"edited\":0"),
            std::string::npos)
      << listed;
}

TEST(StudioProjects, ListsCodesAsBareTextsAndStorageFailuresWithThePrefix) {
  StudioCommands f;
  EXPECT_EQ(f.call("studio_projects"), "ok []");
  // A refusal reaches the interface as its bare code. The general storage text of the same value
  // carries a prefix, which is why `studio_command_error` does not simply pass that text on.
  EXPECT_EQ(studio_command_error(storage::Refusal{"PROJECT_MISSING"}).text(), "PROJECT_MISSING");
  EXPECT_EQ(storage::to_string(storage::Refusal{"PROJECT_MISSING"}),
            "invalid storage configuration: PROJECT_MISSING");
  EXPECT_EQ(studio_command_error(storage::StorageError{storage::Closed{}}).text(),
            "STORAGE_ERROR: " + storage::to_string(storage::StorageError{storage::Closed{}}));
  // A query that found no row is the exception among storage errors: it becomes a code of its own,
  // without the STORAGE_ERROR prefix.
  EXPECT_EQ(studio_command_error(storage::StorageError{storage::sqlite_no_row()}).text(),
            "MEDIA_MISSING");
}

}  // namespace
}  // namespace corvale::commands
