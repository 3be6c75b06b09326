/*
 * Checks the SQL pieces that decide whether a media item is ready, waiting or queued, both by
 * running them and by comparing their text. The running tests write rows into a fresh in-memory
 * catalogue, wrap a piece in a SELECT over media_item and read back one integer. The pieces refer
 * to the outer row as m, so that alias must stay in each wrapping statement. The text test pins
 * whole strings, so even a moved line break in a piece fails it. The last test needs no catalogue
 * and checks how request times are spread out.
 */
#include "translation/requests/queue_fragments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "queue_fixture.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;
namespace {

using corvale::testing::exec_sql;
using testing::QueueCatalogue;

// The ready check expands the targets and looks up one done job per target by its key. For file
// 10, revision 1 and audio job 100 these keys are translate:10:1:100:en:r1 and
// translate:10:1:100:ko:r1.
constexpr const char* kRule = R"({"targets":["en","ko"],"revision":"r1"})";

// Item 1 (file 10, revision 1) with a finished transcript (job 100).
void transcribed_item(QueueCatalogue& c) {
  c.media(1);
  c.file(10, 1);
  c.job(100, "audio:10:1", 10, 1, "audio", "done");
}

// One catalogue and the answers expected from two separate expressions. Both may be false, for an
// item that has failed or was not requested; the queue is then expected to count 0.
struct StateCase {
  const char* name;
  std::function<void(QueueCatalogue&)> build;
  bool ready;
  bool waiting;
};

TEST(QueueFragments, ReadyAndWaitingOnAFixture) {
  const std::vector<StateCase> cases = {
      {"transcribed without a ready rule is ready", [](QueueCatalogue& c) { transcribed_item(c); },
       true, false},
      {"a later audio job with a chunk receipt supersedes the done one",
       [](QueueCatalogue& c) {
         transcribed_item(c);
         // Job 101 has the higher id but is not done, so by itself it would leave job 100 in
         // force. The receipt naming it as parent is what makes it supersede the finished
         // transcript.
         c.job(101, "audio:10:1:again", 10, 1, "audio", "running");
         exec_sql(c.db,
                  "INSERT INTO audio_chunk_receipt(parent_job_id,chunk_index,child_job_id,"
                  "asr_run_id,acoustic_run_id,start_ms,end_ms,owned_end_ms,is_last) "
                  "VALUES(101,0,500,1,1,0,10,10,0)");
       },
       false, true},
      {"a rule target without a done translate job is not ready",
       [](QueueCatalogue& c) {
         transcribed_item(c);
         c.setting("translation.ready_rule", kRule);
         // Only en is done. The missing ko key is enough to keep the item out of ready.
         c.job(200, "translate:10:1:100:en:r1", 10, 1, "translate", "done");
       },
       false, true},
      {"every rule target done is ready",
       [](QueueCatalogue& c) {
         transcribed_item(c);
         c.setting("translation.ready_rule", kRule);
         c.job(200, "translate:10:1:100:en:r1", 10, 1, "translate", "done");
         c.job(201, "translate:10:1:100:ko:r1", 10, 1, "translate", "done");
       },
       true, false},
      {"a failed translate job of the rule fails the item",
       [](QueueCatalogue& c) {
         transcribed_item(c);
         c.setting("translation.ready_rule", kRule);
         // The failure check takes target and revision from the payload, whereas the ready check
         // builds the key, so a failed job needs both to be realistic.
         c.job(200, "translate:10:1:100:en:r1", 10, 1, "translate", "failed",
               R"({"target":"en","model_revision":"r1"})");
       },
       false, false},
      {"partial, other-revision and dropped-target failures do not",
       [](QueueCatalogue& c) {
         transcribed_item(c);
         c.setting("translation.ready_rule", kRule);
         // The payload matches the rule in full; the ':partial:' in the key alone keeps this
         // failure from counting.
         c.job(200, "translate:10:1:100:en:r1:partial:3", 10, 1, "translate", "failed",
               R"({"target":"en","model_revision":"r1"})");
         c.job(201, "translate:10:1:100:en:r0", 10, 1, "translate", "failed",
               R"({"target":"en","model_revision":"r0"})");
         // The blocked state counts like failed, so what excludes this job is its target: fr is
         // not in the rule.
         c.job(202, "translate:10:1:100:fr:r1", 10, 1, "translate", "blocked",
               R"({"target":"fr","model_revision":"r1"})");
       },
       false, true},
      {"audio failed and later done is waiting",
       [](QueueCatalogue& c) {
         // Without the rule the finished transcript would make the item ready, as in the first
         // case. With it, and no translate jobs, the item has to wait.
         c.setting("translation.ready_rule", kRule);
         transcribed_item(c);
         c.job(99, "audio:10:1:old", 10, 1, "audio", "failed");
       },
       false, true},
      {"audio failed alone is not waiting",
       [](QueueCatalogue& c) {
         c.media(1);
         c.file(10, 1);
         c.job(99, "audio:10:1", 10, 1, "audio", "failed");
       },
       false, false},
      {"a primary file that is not present is not waiting",
       [](QueueCatalogue& c) {
         c.media(1);
         c.file(10, 1, 1, "missing");
       },
       false, false},
      {"a done job of an older revision is not ready",
       [](QueueCatalogue& c) {
         c.media(1);
         // The file has moved on to revision 2 while the job read revision 1. The join needs equal
         // revisions, so the old transcript no longer counts and the item waits again.
         c.file(10, 1, 2);
         c.job(100, "audio:10:1", 10, 1, "audio", "done");
       },
       false, true},
      {"an unrequested item is not waiting",
       [](QueueCatalogue& c) {
         c.media(1, "audio", 0);
         c.file(10, 1);
       },
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new catalogue for each case lets the builders reuse ids 1, 10 and 100 and keeps a stored
    // rule from leaking into the next case.
    QueueCatalogue cat;
    c.build(cat);
    const std::string from = " FROM media_item m WHERE m.id=1";
    EXPECT_EQ(cat.integer("SELECT " + requests::subtitle_ready_sql(requests::kMediaIdExpr) + from),
              c.ready);
    EXPECT_EQ(cat.integer("SELECT " + requests::subtitle_state_sql() + from), c.waiting);
    // Ready and waiting items both belong to the queue. The statement has to return a row even
    // when the item is in neither state, because integer() expects one.
    EXPECT_EQ(cat.integer(requests::subtitle_queue_sql("m.id=1")), c.ready || c.waiting ? 1 : 0);
  }
}

TEST(QueueFragments, LineCountsPairLinesWithTargets) {
  QueueCatalogue c;
  c.setting("translation.ready_rule", kRule);
  c.media(1);
  c.file(10, 1);
  // The active column is left to its default, and the line count joins only runs with active=1.
  exec_sql(c.db,
           "INSERT INTO analysis_run(id,file_id,file_revision,stage,processor_id,config_digest,"
           "provider,precision,completed_ms,elapsed_ms) VALUES(7,10,1,'audio','p','d','cpu','f32',"
           "1,0)");
  // Spans get ids 1000 to 1049, which the translations below refer to. Their kind must be speech,
  // since the count skips other kinds.
  for (int i = 0; i < 50; ++i) {
    exec_sql(c.db, "INSERT INTO analysis_span(id,run_id,ordinal,kind,start_ms,end_ms) VALUES(" +
                       std::to_string(1000 + i) + ",7," + std::to_string(i) + ",'speech',0,1)");
  }
  // One line into one target by the rule's revision, one from a sidecar
  // file, one by another revision (not counted).
  exec_sql(c.db,
           "INSERT INTO transcript_translation VALUES(1000,'en','r1','a',1),"
           "(1001,'ko','sidecar','b',1),(1002,'en','r0','c',1)");
  const std::string from = " FROM media_item m WHERE m.id=1";
  // With false the piece counts pairs of line and target, translated or not: 50 lines times 2
  // targets is 100. With true it counts the translated pairs, here 2.
  EXPECT_EQ(c.integer("SELECT " +
                      requests::translated_line_filter_sql(requests::kMediaIdExpr, false) + from),
            100);
  EXPECT_EQ(c.integer("SELECT " +
                      requests::translated_line_filter_sql(requests::kMediaIdExpr, true) + from),
            2);
}

TEST(QueueFragments, TextsAreTheFixedPieces) {
  // If no ready rule is stored, the last NOT EXISTS finds no setting row and holds, so a finished
  // transcript is enough.
  EXPECT_EQ(requests::subtitle_ready_sql("m.id"),
            "EXISTS(SELECT 1 FROM file_entry rf CROSS JOIN job ra ON ra.file_id=rf.id AND "
            "ra.input_revision=rf.revision\n"
            "WHERE rf.media_id=m.id AND ra.stage='audio' AND ra.state='done'\n"
            "AND NOT EXISTS(SELECT 1 FROM job rn WHERE rn.file_id=rf.id AND "
            "rn.input_revision=rf.revision AND rn.stage='audio' AND rn.id>ra.id\n"
            "AND (rn.state='done' OR EXISTS(SELECT 1 FROM audio_chunk_receipt rc WHERE "
            "rc.parent_job_id=rn.id)))\n"
            "AND NOT EXISTS(SELECT 1 FROM app_setting rs,json_each(rs.value_json,'$.targets') rt\n"
            "WHERE rs.key='translation.ready_rule' AND NOT EXISTS(SELECT 1 FROM job rx WHERE "
            "rx.idempotency_key='translate:'||rf.id||':'||rf.revision||':'||ra.id||':'||"
            "rt.value||':'||json_extract(rs.value_json,'$.revision') AND rx.state='done')))");
  EXPECT_EQ(requests::translate_failed_sql("m.id"),
            "EXISTS(SELECT 1 FROM file_entry xf CROSS JOIN job x ON x.file_id=xf.id AND "
            "x.input_revision=xf.revision,app_setting rs\n"
            "WHERE xf.media_id=m.id AND x.stage='translate' AND x.state IN ('failed','blocked') "
            "AND instr(x.idempotency_key,':partial:')=0 AND rs.key='translation.ready_rule'\n"
            "AND json_extract(x.payload_json,'$.model_revision')=json_extract(rs.value_json,'$."
            "revision')\n"
            "AND json_extract(x.payload_json,'$.target') IN (SELECT value FROM "
            "json_each(rs.value_json,'$.targets')))");
  EXPECT_EQ(requests::audio_job_state_sql(requests::AudioStates::Failed),
            "EXISTS(SELECT 1 FROM file_entry f CROSS JOIN job a ON a.file_id=f.id AND "
            "a.input_revision=f.revision WHERE f.media_id=m.id AND a.stage='audio' AND a.state "
            "IN ('failed','blocked'))");
  EXPECT_EQ(requests::translated_line_filter_sql("m.id", false),
            "(SELECT count(*) FROM file_entry lf JOIN analysis_run lr ON lr.file_id=lf.id AND "
            "lr.file_revision=lf.revision AND lr.active=1 JOIN analysis_span ls ON "
            "ls.run_id=lr.id,\n"
            "app_setting rs,json_each(rs.value_json,'$.targets') rt WHERE lf.media_id=m.id AND "
            "lf.is_primary=1 AND ls.kind='speech' AND rs.key='translation.ready_rule')");
  // Just the first line is pinned here; the rest of the condition is exercised by the fixture
  // cases above.
  const std::string waiting = requests::subtitle_state_sql();
  EXPECT_EQ(waiting.substr(0, waiting.find('\n')),
            "m.kind IN ('audio','video') AND m.subtitle_wanted>0");
}

TEST(QueueFragments, IncreasingRequestTimes) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    std::vector<int64_t> times;
    std::optional<int64_t> stamp;
    std::vector<int64_t> expected;
  };
  // Each time becomes at least one more than the result before it, and a value equal to the stamp
  // is stepped over. For -3, 10, 2 with stamp 11, the 2 is raised to 11, hits the stamp and
  // becomes 12. At the largest int64 the result stays there instead of overflowing, so the last
  // two may be equal.
  const std::vector<Case> cases = {
      {{5, 5, 3}, std::nullopt, {5, 6, 7}},    {{5, 6}, 6, {5, 7}}, {{6}, 6, {7}},
      {{kMax, 1}, std::nullopt, {kMax, kMax}}, {{}, 4, {}},         {{-3, 10, 2}, 11, {-3, 10, 12}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(requests::increasing_request_times(c.times, c.stamp), c.expected);
  }
}

}  // namespace
}  // namespace corvale::commands::translation
