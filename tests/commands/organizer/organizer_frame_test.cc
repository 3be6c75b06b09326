// What every organizer command shares: the argument errors, a refused
// check that leaves no trace, the write budget, and the one progress
// publication before the answer of a success.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/command_args.h"
#include "organizer_test_support.h"
#include "commands/organizer/organizer_frame.h"
#include "storage/statement.h"
#include "storage/tag_generation.h"
#include "support/ticking_clock.h"

namespace corvale::commands {
namespace {

using testing::OrganizerFixture;

// Sends command names and JSON text through the fixture's dispatcher and compares the answer
// strings, which start with "ok " or "err ". Publication counts, the tag generation and row counts
// are then checked, so that a refusal is seen to change neither the catalogue nor the progress and
// a success to publish once. Two tests go below the dispatcher: one hands parsed JSON straight to
// decode_args, the other awaits a storage read and turns its failure into text with
// organizer_failure. A test that needs a catalogue builds its own fixture, so no rows pass from
// one test to the next.
const std::string kMissingField =
    "err invalid args `field` for command `set_work_field`: command set_work_field missing "
    "required key field";

TEST(OrganizerArguments, MissingAndMistypedArgumentsNameTheKeyAndTheCommand) {
  OrganizerFixture f;
  // This work exists, so a refusal in the table comes from the arguments and not from a missing
  // work.
  const int64_t w = f.work();
  struct Case {
    std::string command;
    std::string args;
    std::string want_prefix;
  };
  const std::string ws = std::to_string(w);
  // An integer key refuses 5.0, 5e0 and the string "5", although each reads as five, and
  // 9223372036854775808, which is one above the largest int64_t. A null workId gives the same text
  // as no workId at all. Where the key is present but has the wrong type, the expected text stops
  // after the colon and a space.
  const std::vector<Case> cases = {
      {"set_work_field", "{\"workId\":" + ws + ",\"names\":[]}", kMissingField},
      // Two keys missing: the first in argument order is named.
      {"set_work_field", "{}",
       "err invalid args `workId` for command `set_work_field`: command set_work_field missing "
       "required key workId"},
      {"set_work_field", "{\"workId\":" + ws + "}", kMissingField},
      {"set_work_field", "{\"workId\":null,\"field\":\"genre\",\"names\":[]}",
       "err invalid args `workId` for command `set_work_field`: command set_work_field missing "
       "required key workId"},
      {"set_work_field", "{\"workId\":5.0,\"field\":\"genre\",\"names\":[]}",
       "err invalid args `workId` for command `set_work_field`: "},
      {"set_work_field", "{\"workId\":\"5\",\"field\":\"genre\",\"names\":[]}",
       "err invalid args `workId` for command `set_work_field`: "},
      {"set_work_field", "{\"workId\":9223372036854775808,\"field\":\"genre\",\"names\":[]}",
       "err invalid args `workId` for command `set_work_field`: "},
      {"set_work_field", "{\"workId\":5e0,\"field\":\"genre\",\"names\":[]}",
       "err invalid args `workId` for command `set_work_field`: "},
      {"set_work_field", "{\"workId\":" + ws + ",\"field\":7,\"names\":[]}",
       "err invalid args `field` for command `set_work_field`: "},
      {"set_work_field", "{\"workId\":" + ws + ",\"field\":\"genre\",\"names\":[\"a\",1]}",
       "err invalid args `names` for command `set_work_field`: "},
      {"set_work_field", "{\"workId\":" + ws + ",\"field\":\"genre\",\"names\":\"a\"}",
       "err invalid args `names` for command `set_work_field`: "},
      {"organize_decide", "{\"evidenceId\":1,\"accept\":1}",
       "err invalid args `accept` for command `organize_decide`: "},
      {"organize_decide", "{\"evidenceId\":1,\"accept\":\"true\"}",
       "err invalid args `accept` for command `organize_decide`: "},
      {"organize_decide", "{\"accept\":true}",
       "err invalid args `evidenceId` for command `organize_decide`: command organize_decide "
       "missing required key evidenceId"},
      {"add_work_tags", "{\"workIds\":[1,1.5],\"names\":[]}",
       "err invalid args `workIds` for command `add_work_tags`: "},
      {"add_work_tags", "{\"workIds\":[1,\"3\"],\"names\":[]}",
       "err invalid args `workIds` for command `add_work_tags`: "},
      {"add_work_tags", "{\"workIds\":[]}",
       "err invalid args `names` for command `add_work_tags`: command add_work_tags missing "
       "required key names"},
      {"remove_work_tag", "{\"workIds\":[],\"tagId\":true}",
       "err invalid args `tagId` for command `remove_work_tag`: "},
  };
  const uint64_t published = f.published();
  for (const Case& c : cases) {
    const std::string got = f.call(c.command, c.args);
    // The last character picks the comparison. A text that ends in a letter, such as
    // kMissingField, is the whole answer and must match exactly; one that ends in a space is
    // followed by a reason whose wording is left open.
    if (c.want_prefix.back() != ' ') {
      EXPECT_EQ(got, c.want_prefix) << c.args;
      continue;
    }
    // The JSON reader's reason follows the fixed text.
    EXPECT_EQ(got.rfind(c.want_prefix, 0), 0u) << c.args << " -> " << got;
    // The prefix alone would pass with an empty reason, so the answer must also be longer than the
    // prefix.
    EXPECT_GT(got.size(), c.want_prefix.size()) << c.args;
  }
  // The count is compared once after the loop: a publication by one of the refused calls would
  // still show here.
  EXPECT_EQ(f.published(), published);
  EXPECT_EQ(f.value("SELECT count(*) FROM work_evidence"), 0);
  // -1 is an integer: the command's own rules decide (here: no such work).
  EXPECT_EQ(f.call("set_work_field", "{\"workId\":-1,\"field\":\"genre\",\"names\":[]}"),
            "err WORK_MISSING");
  EXPECT_EQ(f.call("organize_decide", "{\"evidenceId\":-1,\"accept\":false}"),
            "err EVIDENCE_MISSING");
}

// The argument types of the organizer commands, as decode_args reads them.
struct EveryType {
  int64_t id = 0;
  uint32_t limit = 0;
  bool flag = false;
  std::string name;
  std::vector<std::string> names;
  std::vector<int64_t> ids;
  // The one member that may be left out: the base object below has no "maybe" and must still
  // decode.
  std::optional<int64_t> maybe;
};
CORVALE_JSON_RECORD(EveryType, "EveryType", CORVALE_FIELD(id), CORVALE_FIELD(limit),
                    CORVALE_FIELD(flag), CORVALE_FIELD(name), CORVALE_FIELD(names),
                    CORVALE_FIELD(ids), CORVALE_FIELD(maybe));

TEST(OrganizerArguments, EachArgumentTypeAcceptsExactlyItsJson) {
  // Holds the outermost values that must be accepted: the smallest and largest int64_t, the
  // largest uint32_t (4294967295), an empty name and an empty list. The cases built on it add just
  // "maybe", so a refusal there can be put down to that member.
  const std::string base =
      "\"id\":-9223372036854775808,\"limit\":4294967295,\"flag\":false,\"name\":\"\","
      "\"names\":[],\"ids\":[9223372036854775807]";
  struct Case {
    std::string args;  // the object's members
    // Empty when the object must decode, otherwise the key that the error has to name.
    std::optional<std::string> refused_key;
  };
  // The refused rows each spoil one member and keep the others valid. For limit, -1 is below the
  // range, 4294967296 is one above it, and 2.0 is refused for its form although its value would
  // fit. A null is accepted for maybe but refused for name and inside names.
  const std::vector<Case> cases = {
      {base, std::nullopt},
      {base + ",\"maybe\":null", std::nullopt},
      {base + ",\"maybe\":3", std::nullopt},
      {base + ",\"maybe\":3.5", "maybe"},
      {base + ",\"maybe\":\"3\"", "maybe"},
      {"\"id\":1,\"limit\":-1,\"flag\":true,\"name\":\"x\",\"names\":[],\"ids\":[]", "limit"},
      {"\"id\":1,\"limit\":4294967296,\"flag\":true,\"name\":\"x\",\"names\":[],\"ids\":[]",
       "limit"},
      {"\"id\":1,\"limit\":2.0,\"flag\":true,\"name\":\"x\",\"names\":[],\"ids\":[]", "limit"},
      {"\"id\":1,\"limit\":2,\"flag\":0,\"name\":\"x\",\"names\":[],\"ids\":[]", "flag"},
      {"\"id\":1,\"limit\":2,\"flag\":false,\"name\":null,\"names\":[],\"ids\":[]", "name"},
      {"\"id\":1,\"limit\":2,\"flag\":false,\"name\":\"x\",\"names\":[null],\"ids\":[]", "names"},
      {"\"id\":1,\"limit\":2,\"flag\":false,\"name\":\"x\",\"names\":[],\"ids\":[1e3]", "ids"},
      {"\"id\":1,\"limit\":2,\"flag\":false,\"name\":\"x\",\"names\":[],\"ids\":{}", "ids"},
  };
  for (const Case& c : cases) {
    CommandRequest r;
    // Ends up in the error text as "for command `probe`"; no command of this name has to be
    // registered, because the dispatcher is not involved.
    r.name = "probe";
    r.args = json::parse("{" + c.args + "}").value();
    auto decoded = decode_args<EveryType>(r);
    if (!c.refused_key) {
      // GoogleTest evaluates the streamed message only when the check fails, so error() is not
      // read on a decoded value.
      EXPECT_TRUE(decoded.ok()) << c.args << ": " << decoded.error().text();
      continue;
    }
    // ASSERT instead of EXPECT, because the next check reads error(), which has to be there.
    ASSERT_FALSE(decoded.ok()) << c.args;
    EXPECT_EQ(decoded.error().text().rfind("invalid args `" + *c.refused_key + "` for command "
                                           "`probe`: ",
                                           0),
              0u)
        << decoded.error().text();
  }
  // Absent and null give the same empty value.
  CommandRequest absent, null;
  absent.args = json::parse("{" + base + "}").value();
  null.args = json::parse("{" + base + ",\"maybe\":null}").value();
  EXPECT_EQ(decode_args<EveryType>(absent)->maybe, decode_args<EveryType>(null)->maybe);
}

TEST(OrganizerFrame, ARefusedCheckAnswersTheBareCodeAndLeavesNoTrace) {
  OrganizerFixture f;
  const int64_t w = f.work_with_media(2);
  const std::string ws = std::to_string(w);
  // At 65 characters this is too long both for a field value and for a tag name; the two commands
  // answer with the same code.
  const std::string long_name(65, 'a');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"set_work_field", "{\"workId\":" + ws + ",\"field\":\"Genre\",\"names\":[\"x\"]}"},
      {"set_work_field",
       "{\"workId\":" + ws + ",\"field\":\"genre\",\"names\":[\"" + long_name + "\"]}"},
      {"set_work_field", "{\"workId\":" + ws + ",\"field\":\"circle\",\"names\":[\"A\",\"B\"]}"},
      {"add_work_tags", "{\"workIds\":[" + ws + "],\"names\":[\"" + long_name + "\"]}"},
      {"remove_work_tag", "{\"workIds\":[" + ws + "],\"tagId\":0}"},
  };
  // Matched to cases by index, so a new case needs its code at the same position.
  const std::vector<std::string> codes = {"err INVALID_FIELD", "err NAME_TOO_LONG",
                                          "err ONE_CIRCLE", "err NAME_TOO_LONG", "err INVALID_ID"};
  const uint64_t published = f.published();
  // tag_generation takes no storage argument, so its value is not tied to this fixture; the test
  // compares with a reading taken beforehand instead of a fixed number.
  const uint64_t generation = storage::tag_generation();
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(f.call(cases[i].first, cases[i].second), codes[i]) << cases[i].second;
  EXPECT_EQ(f.published(), published);
  // Can be an absolute zero because nothing in this fixture has published before.
  EXPECT_EQ(f.deliveries(), 0u);
  EXPECT_EQ(storage::tag_generation(), generation);
  // The sum over the two media items of the work; a command that touched either of them would
  // raise it.
  EXPECT_EQ(f.revisions(w), 2);
  // The refused add_work_tags call must not leave a tag row behind for its name.
  EXPECT_EQ(f.value("SELECT count(*) FROM tag"), 0);
  EXPECT_EQ(f.value("SELECT count(*) FROM manual_tag"), 0);
}

TEST(OrganizerFrame, AWriteStepPastItsBudgetAnswersTheBudgetErrorAndChangesNothing) {
  // Every reading of the writer's clock moves 100 ms: each step has run
  // past its 50 ms when it ends.
  OrganizerFixture f(std::make_shared<corvale::testing::TickingClock>(std::chrono::milliseconds(100)));
  const int64_t w = f.work_with_media(2);
  const int64_t e = f.evidence(w, "genre", "Rain", "rain");
  const std::string ws = std::to_string(w);
  // The whole answer, identical for the four commands: the code, then the storage layer's own
  // message with the 50 ms limit.
  const std::string budget = "err STORAGE_ERROR: transaction exceeded its 50ms SQL budget; rolled back";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"set_work_field", "{\"workId\":" + ws + ",\"field\":\"genre\",\"names\":[\"Sea\"]}"},
      {"organize_decide", "{\"evidenceId\":" + std::to_string(e) + ",\"accept\":true}"},
      {"add_work_tags", "{\"workIds\":[" + ws + "],\"names\":[\"Sky\"]}"},
      {"remove_work_tag", "{\"workIds\":[" + ws + "],\"tagId\":1}"},
  };
  // The first row of the tag table, so it gets id 1, the tagId written into the last case. That
  // case therefore names an existing tag and is stopped by the budget.
  f.tag("user", "night", "Night");
  const uint64_t published = f.published();
  for (const auto& [command, args] : cases) EXPECT_EQ(f.call(command, args), budget) << command;
  EXPECT_EQ(f.published(), published);
  // Still the row that evidence() wrote: "Rain" is suggested, not accepted, and no "Sea" row has
  // joined it. The read works under the ticking clock because text() passes kFixtureWriteBudget.
  EXPECT_EQ(f.rows(w, "genre"), std::vector<std::string>{"Rain|rain|ocr|6500|suggested|"});
  EXPECT_EQ(f.revisions(w), 2);
  // Just "night" from above; the "Sky" of the rolled back add_work_tags call is absent.
  EXPECT_EQ(f.value("SELECT count(*) FROM tag"), 1);
  EXPECT_EQ(f.value("SELECT count(*) FROM manual_tag"), 0);
}

TEST(OrganizerFrame, ASuccessPublishesOnceBeforeTheAnswer) {
  OrganizerFixture f;
  const int64_t w = f.work_with_media(1);
  const int64_t e = f.evidence(w, "genre", "Rain", "rain");
  // The tag exists but is not attached to the work here; remove_work_tag answers 1 for it all the
  // same.
  const int64_t night = f.tag("user", "night", "Night");
  const std::string ws = std::to_string(w);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"set_work_field", "{\"workId\":" + ws + ",\"field\":\"genre\",\"names\":[\"Sea\"]}"},
      {"organize_decide", "{\"evidenceId\":" + std::to_string(e) + ",\"accept\":true}"},
      {"add_work_tags", "{\"workIds\":[" + ws + "],\"names\":[\"Sky\"]}"},
      {"remove_work_tag", "{\"workIds\":[" + ws + "],\"tagId\":" + std::to_string(night) + "}"},
  };
  // The calls run in this order on one catalogue: the evidence row must still be there to decide
  // after set_work_field has written to the same field.
  const std::vector<std::string> answers = {"ok null", "ok null", "ok 1", "ok 1"};
  for (size_t i = 0; i < cases.size(); ++i) {
    const uint64_t before = f.published();
    const size_t delivered = f.deliveries();
    EXPECT_EQ(f.call(cases[i].first, cases[i].second), answers[i]) << cases[i].first;
    // The responder stores this count at the moment the answer arrives, so before + 1 shows that
    // the publication came first. The next check, made after the answer, shows that no second one
    // followed.
    EXPECT_EQ(f.published_at_answer, before + 1) << cases[i].first;
    EXPECT_EQ(f.published(), before + 1) << cases[i].first;
    EXPECT_EQ(f.deliveries(), delivered + 1) << cases[i].first;
  }
  // No delivery is left waiting for the throttle's window: each one reached the sink during its
  // own call.
  EXPECT_EQ(f.scheduler.pending(), 0u);
}

// A read through the frame, awaited from a task, answered as the frame
// answers it.
std::string read_answer(const storage::Storage& storage, bool fail) {
  // The lambda captures nothing and takes the storage by value, so the coroutine frame holds its
  // own copies and does not depend on references to the caller's variables.
  auto task = [](storage::Storage s, bool fail) -> asio::awaitable<std::string> {
    auto read = storage::read_on_lease(s, "corvale::commands::organizer::test_read",
                               [fail](sqlite3* db) -> Result<int64_t, storage::StorageError> {
                                 // Leaves by an exception instead of a returned StorageError, to
                                 // show that the read turns it into an ordinary error result and
                                 // lets nothing escape into the awaiting task.
                                 if (fail) throw std::runtime_error("read broke");
                                 auto st = TRY(storage::Statement::prepare(
                                     db, "SELECT count(*) FROM work"));
                                 // An aggregate without GROUP BY yields exactly one row, so the
                                 // column can be read without asking whether a row came.
                                 TRY(st.step());
                                 return st.integer(0);
                               });
    auto counted = co_await std::move(read);
    if (!counted) co_return "err " + organizer_failure(std::move(counted).error()).error().text();
    co_return "ok " + std::to_string(*counted);
  };
  return testing::await_value(task(storage, fail));
}

TEST(OrganizerFrame, AReadRunsOnALeaseAndAFailedTaskAnswersTheStorageError) {
  OrganizerFixture f;
  f.work();
  f.work();
  EXPECT_EQ(read_answer(f.storage, false), "ok 2");
  EXPECT_EQ(read_answer(f.storage, true), "err STORAGE_ERROR: blocking task failed: read broke");
  // Repeats the first read after the throwing one: the failure must not keep a later read from
  // getting its lease.
  EXPECT_EQ(read_answer(f.storage, false), "ok 2");
}

}  // namespace
}  // namespace corvale::commands
