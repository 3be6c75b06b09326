// organize_analyze, organize_evidence, organize_suggestions and
// organize_work_ids through the dispatcher: the arguments they take, the
// counts and rows they answer, and when the analysis publishes.
#include "commands/organizer/analysis_evidence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_test_support.h"
#include "support/temp_dir.h"

namespace corvale::commands {
namespace {

using testing::array_size;
using testing::exec_write;
using testing::id_list;
using testing::insert_file;
using testing::insert_media;
using testing::LibraryFixture;
using testing::make_file;

// The answer when no id in the list names a work to analyse or skip.
constexpr const char* kZeros = R"({"works":0,"skipped":0,"applied":0,"suggested":0})";

// Adds works whose files exist both on disk and in the catalogue, since the analysis needs the
// catalogue row to find the work and the readme on disk to find evidence. The two readers below
// show what a run left behind: evidence rows, and the row that marks a work as organized.
struct AnalysisFixture : LibraryFixture {
  int works_made = 0;

  // A work in a folder of its own with one track and a readme that names a
  // voice actor, so that its analysis finds evidence.
  int64_t credited_work() {
    // Numbers the folders so that each work has its own: the first is "RJ01000001 credited", the
    // second "RJ01000002 credited". A shared folder would mix the evidence of two works.
    const std::string folder = "RJ0" + std::to_string(1000000 + ++works_made) + " credited";
    const int64_t w = work("credited");
    std::filesystem::create_directories(library / folder);
    make_file(library / folder / "01.mp3", std::string(256, '\xFF'));
    make_file(library / folder / "readme.txt", "CV：山田花子\n");
    // The path matches the file made above, relative to the library folder.
    media(w, "present", folder + "/01.mp3");
    return w;
  }
  int64_t evidence_rows(int64_t w) {
    return value("SELECT count(*) FROM work_evidence WHERE work_id=" + std::to_string(w));
  }
  // True when the work has its work_organized row, which a finished analysis writes.
  bool signed_off(int64_t w) {
    return value("SELECT count(*) FROM work_organized WHERE work_id=" + std::to_string(w)) == 1;
  }
  std::string analyze(const std::string& args) { return call("organize_analyze", args); }
};

// ---------------------------------------------------------------------------
// organize_analyze

TEST(AnalysisAnswers, TheFourCountsInTheirOrder) {
  // The arguments are given in the order works, skipped, applied, suggested. Four different
  // numbers make a swapped pair visible.
  EXPECT_EQ(analysis_summary_json({3, 1, 5, 2}),
            R"({"works":3,"skipped":1,"applied":5,"suggested":2})");
}

// The id is sent twice. Without force the second pass finds the work unchanged and skips it,
// giving works 1 and skipped 1. With force it is analysed again, giving works 2, yet applied stays
// 1 because the second pass adds nothing new.
TEST(AnalyzeCommand, ARepeatedIdIsAnalysedOnceUnlessForcedAndForceNullOrFalseIsAbsent) {
  struct Case {
    const char* name;
    const char* force;  // the member after the ids, "" for none
    std::string answer;
  };
  const Case cases[] = {
      {"force absent", "", R"({"works":1,"skipped":1,"applied":1,"suggested":0})"},
      {"force null", R"(,"force":null)", R"({"works":1,"skipped":1,"applied":1,"suggested":0})"},
      {"force false", R"(,"force":false)", R"({"works":1,"skipped":1,"applied":1,"suggested":0})"},
      {"force true", R"(,"force":true)", R"({"works":2,"skipped":0,"applied":1,"suggested":0})"},
  };
  AnalysisFixture f;
  for (const Case& c : cases) {
    // A new work for each case, because one analysed by an earlier case would be skipped both
    // times.
    const int64_t w = f.credited_work();
    const uint64_t before = f.published();
    EXPECT_EQ(f.analyze(R"({"workIds":)" + id_list({w, w}) + c.force + "}"), "ok " + c.answer)
        << c.name;
    // Published once, and before the answer.
    EXPECT_EQ(f.published(), before + 1) << c.name;
    // published_at_answer holds the count seen when the answer arrived. Were the publication made
    // after the answer, it would still equal before.
    EXPECT_EQ(f.published_at_answer, before + 1) << c.name;
    EXPECT_GT(f.evidence_rows(w), 0) << c.name;
  }
}

TEST(AnalyzeCommand, ListsWithoutAnAnalysedWorkAnswerTheirCountsAndPublishNothing) {
  struct Case {
    const char* args;
    std::string answer;
  };
  // An empty list means no works, unlike an absent one, which means all live works. Ids of 0 and
  // below are dropped without being counted, while an unknown positive id counts as skipped each
  // time it appears, so sending it twice gives 2.
  const Case cases[] = {
      {R"({"workIds":[]})", kZeros},
      {R"({"workIds":[0,-5]})", kZeros},
      {R"({"workIds":[987654,987654]})", R"({"works":0,"skipped":2,"applied":0,"suggested":0})"},
  };
  AnalysisFixture f;
  // A live work that has not been analysed: if the empty list were taken as absent, this work
  // would show up in the counts.
  f.credited_work();
  for (const Case& c : cases) {
    EXPECT_EQ(f.analyze(c.args), "ok " + c.answer) << c.args;
    EXPECT_EQ(f.publications(), 0u) << c.args;
  }
}

TEST(AnalyzeCommand, WithoutAListEveryLiveWorkIsTakenAndAnUnchangedRunPublishesNothing) {
  AnalysisFixture f;
  const int64_t a = f.credited_work();
  const int64_t b = f.credited_work();
  const int64_t gone = f.credited_work();
  // With its only file marked missing, this work is no longer live and is left out of the run, not
  // counted as skipped.
  exec_write(f.storage,
             "UPDATE file_entry SET state='missing' WHERE media_id IN (SELECT id FROM "
             "media_item WHERE work_id=" +
                 std::to_string(gone) + ")");
  EXPECT_EQ(f.analyze("{}"), R"(ok {"works":2,"skipped":0,"applied":2,"suggested":0})");
  EXPECT_EQ(f.publications(), 1u);
  EXPECT_TRUE(f.signed_off(a));
  EXPECT_TRUE(f.signed_off(b));
  EXPECT_FALSE(f.signed_off(gone));
  // A null list means the same as an absent one. Both works are unchanged by now, so they are
  // skipped, and the publication count stays at the 1 from the first run.
  EXPECT_EQ(f.analyze(R"({"workIds":null})"),
            R"(ok {"works":0,"skipped":2,"applied":0,"suggested":0})");
  EXPECT_EQ(f.publications(), 1u);
}

TEST(AnalyzeCommand, ArgumentsOfTheWrongTypeAreRefusedBeforeAnyWorkIsAnalysed) {
  // Each pair holds the arguments and the name the error has to give. The force cases without a
  // list would take in every live work if the bad value were ignored, and the check on signed_off
  // below would then fail.
  const char* const cases[][2] = {
      {R"({"workIds":[1.5]})", "workIds"}, {R"({"workIds":["3"]})", "workIds"},
      {R"({"workIds":3})", "workIds"},     {R"({"force":"yes"})", "force"},
      {R"({"force":1})", "force"},         {R"({"workIds":[1],"force":[]})", "force"},
  };
  AnalysisFixture f;
  const int64_t w = f.credited_work();
  for (const auto& c : cases) {
    const std::string answer = f.analyze(c[0]);
    // Only the start of the message is compared; what follows the colon is left open.
    EXPECT_EQ(
        answer.rfind(
            std::string("err invalid args `") + c[1] + "` for command `organize_analyze`: ", 0),
        0u)
        << c[0] << " -> " << answer;
  }
  EXPECT_FALSE(f.signed_off(w));
  EXPECT_EQ(f.publications(), 0u);
}

TEST(AnalyzeCommand, ARunWhoseThirdWorkFailsAnswersTheErrorAloneAndKeepsTheFirstTwo) {
  AnalysisFixture f;
  std::vector<int64_t> works;
  // Four works, so that one lies after the failing third and can show that the run stops there.
  for (int i = 0; i < 4; ++i) works.push_back(f.credited_work());
  // The trigger aborts the insert that marks the third work as organized. Its evidence has to
  // disappear as well, which shows that both are written in one transaction for each work.
  exec_write(f.storage,
             "CREATE TRIGGER fail_write BEFORE INSERT ON work_organized WHEN NEW.work_id=" +
                 std::to_string(works[2]) +
                 " BEGIN SELECT RAISE(ABORT,'injected write fault'); END");
  // The second round repeats the fault without a list. The first two works are already organized,
  // and the third fails again, so the expected rows are the same.
  for (const std::string& args : {R"({"workIds":)" + id_list(works) + "}", std::string("{}")}) {
    const std::string answer = f.analyze(args);
    EXPECT_EQ(answer.rfind("err STORAGE_ERROR: ", 0), 0u) << answer;
    EXPECT_NE(answer.find("injected write fault"), std::string::npos) << answer;
    // The error stands alone: the counts of the two works that did finish are not in the answer,
    // and nothing is published for them either.
    EXPECT_EQ(answer.find("works"), std::string::npos) << answer;
    EXPECT_EQ(f.publications(), 0u) << args;
    for (size_t i = 0; i < works.size(); ++i) {
      // Indexes 0 and 1 stay organized with their evidence. Index 2 is rolled back and index 3 is
      // not reached.
      EXPECT_EQ(f.signed_off(works[i]), i < 2) << args << " work " << i + 1;
      EXPECT_EQ(f.evidence_rows(works[i]) > 0, i < 2) << args << " work " << i + 1;
    }
  }
}

// ---------------------------------------------------------------------------
// organize_evidence

TEST(EvidenceCommand, RefusesAMissingOrTextIdAndFindsNothingForAnIdWithoutRows) {
  LibraryFixture f;
  const int64_t w = f.work();
  // One row exists for w, so the empty lists below come from the id asked for and not from an
  // empty table.
  f.evidence(w, "genre", "g", "g");
  // The complete text is checked for the absent key; the two wrong types that follow are compared
  // up to the colon. Null counts as a wrong type, as workId is required.
  EXPECT_EQ(f.call("organize_evidence", "{}"),
            "err invalid args `workId` for command `organize_evidence`: command "
            "organize_evidence missing required key workId");
  EXPECT_EQ(f.call("organize_evidence", R"({"workId":"12"})")
                .rfind("err invalid args `workId` for command `organize_evidence`: ", 0),
            0u);
  EXPECT_EQ(f.call("organize_evidence", R"({"workId":null})")
                .rfind("err invalid args `workId` for command `organize_evidence`: ", 0),
            0u);
  // An id that matches nothing is answered with an empty list, not an error.
  for (const char* id : {"0", "-3", "987654"})
    EXPECT_EQ(f.call("organize_evidence", std::string(R"({"workId":)") + id + "}"), "ok []") << id;
}

TEST(EvidenceCommand, EveryStatusInTheReadsOrderWithTheDetailAlwaysAString) {
  LibraryFixture f;
  const int64_t w = f.work();
  const int64_t other = f.work();
  // The rows are inserted in an order that differs from the expected one, so an answer in
  // insertion order would fail. Only circle_a gets a detail; the others have to answer an empty
  // string and not null.
  const int64_t genre = f.evidence(w, "genre", "G", "g", "suggested", "folder", 7500);
  const int64_t circle_a =
      f.evidence(w, "circle", "C1", "c1", "accepted", "dlsite", 8500, "from store");
  const int64_t va = f.evidence(w, "voice_actor", "V", "v", "rejected", "readme", 6500);
  const int64_t lang = f.evidence(w, "language", "L", "l", "accepted", "user", 9000);
  const int64_t circle_s = f.evidence(w, "circle", "C2", "c2", "suggested", "file", 6500);
  // Belongs to the other work and has to stay out of the answer.
  f.evidence(other, "genre", "X", "x");
  // Builds the expected JSON by joining text without escaping, so the values passed in must not
  // need any.
  auto row = [](int64_t id, const std::string& field, const std::string& value,
                const std::string& source, int conf, const std::string& status,
                const std::string& detail) {
    return R"({"id":)" + std::to_string(id) + R"(,"field":")" + field + R"(","value":")" + value +
           R"(","source":")" + source + R"(","confidence_bp":)" + std::to_string(conf) +
           R"(,"status":")" + status + R"(","detail":")" + detail + R"("})";
  };
  // The fields come in the order circle, voice_actor, language, genre, and rejected rows are
  // listed along with the rest.
  EXPECT_EQ(f.call("organize_evidence", R"({"workId":)" + std::to_string(w) + "}"),
            "ok [" + row(circle_a, "circle", "C1", "dlsite", 8500, "accepted", "from store") + "," +
                row(circle_s, "circle", "C2", "file", 6500, "suggested", "") + "," +
                row(va, "voice_actor", "V", "readme", 6500, "rejected", "") + "," +
                row(lang, "language", "L", "user", 9000, "accepted", "") + "," +
                row(genre, "genre", "G", "folder", 7500, "suggested", "") + "]");
  EXPECT_EQ(f.publications(), 0u);
}

// ---------------------------------------------------------------------------
// organize_suggestions

TEST(SuggestionLimit, AbsentIsTwoHundredZeroIsOneAndAboveAThousandIsAThousand) {
  // Covers both sides of each bound: 0 is raised to 1, 1000 stays, 1001 is lowered to 1000, and
  // the largest 32-bit value is lowered as well without wrapping.
  const std::pair<std::optional<uint32_t>, int64_t> cases[] = {
      {std::nullopt, 200}, {0, 1}, {1, 1}, {999, 999}, {1000, 1000}, {1001, 1000},
      {4294967295u, 1000}};
  // The 12345 only labels the case without a limit in a failure message.
  for (const auto& [limit, effective] : cases)
    EXPECT_EQ(suggestion_limit(limit), effective) << limit.value_or(12345);
}

TEST(SuggestionsCommand, HowManyRowsEachLimitGivesAndWhichLimitsAreRefused) {
  LibraryFixture f;
  const int64_t w = f.work();
  // Makes 1001 open rows, one more than the highest limit. A limit of 1001 that answers 1000 rows
  // is therefore held back by the cap and not by a lack of rows.
  exec_write(f.storage,
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1001) "
             "INSERT INTO work_evidence(work_id,field,value,value_key,source,confidence_bp,status,"
             "updated_ms) SELECT " +
                 std::to_string(w) + ",'genre','v'||i,'k'||i,'folder',i,'suggested',1 FROM n");
  f.evidence(w, "genre", "a", "accepted-row", "accepted", "user", 10000);
  f.evidence(w, "genre", "r", "rejected-row", "rejected", "user", 10000);
  const std::pair<const char*, int64_t> sizes[] = {
      {"{}", 200},
      {R"({"limit":null})", 200},
      {R"({"limit":0})", 1},
      {R"({"limit":7})", 7},
      {R"({"limit":1000})", 1000},
      {R"({"limit":1001})", 1000},
      {R"({"limit":4294967295})", 1000},
  };
  for (const auto& [args, n] : sizes)
    EXPECT_EQ(array_size(f.call("organize_suggestions", args)), n) << args;
  // 4294967296 is one more than a 32-bit unsigned number can hold, so it is refused, while
  // 4294967295 above is accepted and capped. 5.0 is refused although its value is whole.
  for (const char* bad : {R"({"limit":-1})", R"({"limit":2.5})", R"({"limit":4294967296})",
                          R"({"limit":5.0})", R"({"limit":"5"})"}) {
    EXPECT_EQ(f.call("organize_suggestions", bad)
                  .rfind("err invalid args `limit` for command `organize_suggestions`: ", 0),
              0u)
        << bad;
  }
}

TEST(SuggestionsCommand, OnlyOpenRowsOfEveryWorkStrongestFirstThenByIdWithTheirWork) {
  LibraryFixture f;
  const int64_t a = f.work("First");
  const int64_t b = f.work("Second");
  // Inserted first and so given the lowest id, yet expected last, because confidence comes before
  // id in the order.
  const int64_t weak = f.evidence(a, "genre", "W", "w", "suggested", "ocr", 4000);
  // The two rows at 7000 are ordered by their own id. The first belongs to the second work, so
  // ordering by work would swap them.
  const int64_t tie1 = f.evidence(b, "circle", "T1", "t1", "suggested", "folder", 7000);
  const int64_t tie2 = f.evidence(a, "voice_actor", "T2", "t2", "suggested", "readme", 7000);
  // The accepted and the rejected row have the highest confidence of all, so they would lead the
  // list if the status filter let them through.
  f.evidence(a, "genre", "A", "a", "accepted", "user", 9999);
  f.evidence(b, "genre", "R", "r", "rejected", "user", 9999);
  auto row = [](int64_t id, const std::string& field, const std::string& value,
                const std::string& source, int conf, int64_t work, const std::string& title) {
    return R"({"id":)" + std::to_string(id) + R"(,"field":")" + field + R"(","value":")" + value +
           R"(","source":")" + source + R"(","confidence_bp":)" + std::to_string(conf) +
           R"(,"status":"suggested","detail":"","work_id":)" + std::to_string(work) +
           R"(,"work_title":")" + title + R"("})";
  };
  EXPECT_EQ(f.call("organize_suggestions", "{}"),
            "ok [" + row(tie1, "circle", "T1", "folder", 7000, b, "Second") + "," +
                row(tie2, "voice_actor", "T2", "readme", 7000, a, "First") + "," +
                row(weak, "genre", "W", "ocr", 4000, a, "First") + "]");
}

// ---------------------------------------------------------------------------
// organize_work_ids

TEST(WorkIdsCommand, OnlyWorksWithAPresentPrimaryFileAscending) {
  LibraryFixture f;
  EXPECT_EQ(f.call("organize_work_ids", "{}"), "ok []");
  // Created before a, so its id is the lower one and the expected list is b, then a.
  const int64_t b = f.live_work();
  const int64_t missing = f.work();
  f.media(missing, "missing");
  f.work();  // no media at all
  const int64_t secondary = f.work();
  // The file is present but not primary, which is not enough to list the work.
  insert_file(f.storage, f.root, insert_media(f.storage, secondary), "second", "present",
              /*primary=*/false);
  const int64_t a = f.live_work();
  // Gives a second media item, with a missing file, to a work that already has a present one. The
  // work is still listed, and only once.
  f.media(a, "missing");
  EXPECT_EQ(f.call("organize_work_ids", "{}"), "ok " + id_list({b, a}));
  EXPECT_EQ(f.publications(), 0u);
}

}  // namespace
}  // namespace corvale::commands
