/*
 * Builds the SQL conditions and counts that decide where a media item stands in the subtitle
 * queue, and spaces out request times. The small conditions for ready, failed and audio state are
 * text that the larger ones splice in, so a change to one reaches every query built on it. Several
 * of them refer to an outer media_item under the alias m, which the enclosing query must provide.
 */
#include "translation/requests/queue_fragments.h"

#include <limits>

#include "jobs/media_queue/media_enqueue.h"

namespace corvale::translation::requests {
namespace {

std::string lines(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) {
    // The newline also separates the tokens of neighbouring pieces, which carry no spaces at their
    // ends.
    if (!out.empty()) out += '\n';
    out += piece;
  }
  return out;
}

std::string_view quoted_states(AudioStates states) {
  switch (states) {
    case AudioStates::Done: return "'done'";
    // Blocked jobs count as failed here.
    case AudioStates::Failed: return "'failed','blocked'";
    case AudioStates::Running: return "'running'";
  }
  return "'done'";
}

int64_t plus_one(int64_t value) {
  // Staying at the maximum avoids signed overflow, which is undefined behaviour.
  return value == std::numeric_limits<int64_t>::max() ? value : value + 1;
}

}  // namespace

std::string subtitle_ready_sql(std::string_view id) {
  const std::string where =
      "WHERE rf.media_id=" + std::string(id) + " AND ra.stage='audio' AND ra.state='done'";
  // Needs a done audio job for the file's current revision, with no later audio job that is done
  // or has chunk receipts. The double NOT EXISTS then demands a done translate job for every
  // target; without a rule row or targets it holds at once, and the audio alone suffices. For file
  // 7, revision 2, audio job 40, target de and rule revision r1 the key is translate:7:2:40:de:r1.
  return lines({
      "EXISTS(SELECT 1 FROM file_entry rf CROSS JOIN job ra ON ra.file_id=rf.id AND "
      "ra.input_revision=rf.revision",
      where,
      "AND NOT EXISTS(SELECT 1 FROM job rn WHERE rn.file_id=rf.id AND "
      "rn.input_revision=rf.revision AND rn.stage='audio' AND rn.id>ra.id",
      "AND (rn.state='done' OR EXISTS(SELECT 1 FROM audio_chunk_receipt rc WHERE "
      "rc.parent_job_id=rn.id)))",
      "AND NOT EXISTS(SELECT 1 FROM app_setting rs,json_each(rs.value_json,'$.targets') rt",
      "WHERE rs.key='translation.ready_rule' AND NOT EXISTS(SELECT 1 FROM job rx WHERE "
      "rx.idempotency_key='translate:'||rf.id||':'||rf.revision||':'||ra.id||':'||rt.value||':'||"
      "json_extract(rs.value_json,'$.revision') AND rx.state='done')))",
  });
}

std::string translate_failed_sql(std::string_view id) {
  // Partial jobs are left out by their key, and so are failures under another model revision or
  // for a target the rule no longer lists. Without a rule row the condition is false.
  const std::string where = "WHERE xf.media_id=" + std::string(id) +
                            " AND x.stage='translate' AND x.state IN ('failed','blocked') AND "
                            "instr(x.idempotency_key,':partial:')=0 AND "
                            "rs.key='translation.ready_rule'";
  return lines({
      "EXISTS(SELECT 1 FROM file_entry xf CROSS JOIN job x ON x.file_id=xf.id AND "
      "x.input_revision=xf.revision,app_setting rs",
      where,
      "AND json_extract(x.payload_json,'$.model_revision')=json_extract(rs.value_json,'$."
      "revision')",
      "AND json_extract(x.payload_json,'$.target') IN (SELECT value FROM "
      "json_each(rs.value_json,'$.targets')))",
  });
}

std::string audio_job_state_sql(AudioStates states) {
  // The inner f hides any f of the enclosing query, so this can be spliced into queries that use
  // the same alias. In SQLite, CROSS JOIN also keeps file_entry as the outer loop.
  return "EXISTS(SELECT 1 FROM file_entry f CROSS JOIN job a ON a.file_id=f.id AND "
         "a.input_revision=f.revision WHERE f.media_id=m.id AND a.stage='audio' AND a.state IN (" +
         std::string(quoted_states(states)) + "))";
}

std::string audio_awaits_speech_pack_sql() {
  const std::string job =
      "EXISTS(SELECT 1 FROM file_entry f CROSS JOIN job a ON a.file_id=f.id AND "
      "a.input_revision=f.revision WHERE f.media_id=m.id AND a.stage='audio' AND ";
  // A queued, running or done audio job at the current revision means that the cancelled one no
  // longer holds the item up.
  return "(" + job + "a.state='cancelled' AND a.error_code='" +
         std::string(jobs::kSpeechModelMissing) + "') AND NOT " + job +
         "a.state IN ('queued','running','done')))";
}

std::string subtitle_state_sql() {
  const std::string last = "AND NOT " + subtitle_ready_sql(kMediaIdExpr) + " AND NOT (" +
                           translate_failed_sql(kMediaIdExpr) + " OR (" +
                           audio_job_state_sql(AudioStates::Failed) + " AND NOT " +
                           audio_job_state_sql(AudioStates::Done) + "))";
  // The result is a chain of ANDs without outer parentheses, so a caller that combines it with OR
  // must wrap it.
  return lines({
      "m.kind IN ('audio','video') AND m.subtitle_wanted>0",
      "AND EXISTS(SELECT 1 FROM file_entry pf WHERE pf.media_id=m.id AND pf.is_primary=1 AND "
      "pf.state='present')",
      last,
  });
}

std::string subtitle_queue_sql(std::string_view scope) {
  const std::string ready = subtitle_ready_sql(kMediaIdExpr);
  // The columns are all counted items, those with done audio and those ready. sum over no rows is
  // NULL, hence the coalesce to 0. The scope is spliced in bare, so one with a top-level OR must
  // bring its own parentheses.
  return "SELECT count(*),coalesce(sum(" + audio_job_state_sql(AudioStates::Done) +
         "),0),coalesce(sum(" + ready + "),0) FROM media_item m WHERE " + std::string(scope) +
         " AND m.kind IN ('audio','video') AND m.subtitle_wanted>0 AND (" + ready + " OR (" +
         subtitle_state_sql() + "))";
}

std::string translated_line_filter_sql(std::string_view id, bool translated) {
  // Joining the targets counts pairs of line and target: 100 speech lines and two targets give
  // 200. With translated set, EXISTS counts a pair once even if both a model and a sidecar
  // translation are there.
  std::string second = "app_setting rs,json_each(rs.value_json,'$.targets') rt WHERE lf.media_id=" +
                       std::string(id) +
                       " AND lf.is_primary=1 AND ls.kind='speech' AND "
                       "rs.key='translation.ready_rule'";
  if (translated) {
    second +=
        " AND EXISTS(SELECT 1 FROM transcript_translation lt WHERE lt.span_id=ls.id AND "
        "lt.target_lang=rt.value AND (lt.model_revision=json_extract(rs.value_json,'$.revision') "
        "OR lt.model_revision='sidecar'))";
  }
  second += ")";
  return lines({
      "(SELECT count(*) FROM file_entry lf JOIN analysis_run lr ON lr.file_id=lf.id AND "
      "lr.file_revision=lf.revision AND lr.active=1 JOIN analysis_span ls ON ls.run_id=lr.id,",
      second,
  });
}

std::vector<int64_t> increasing_request_times(std::span<const int64_t> times,
                                              std::optional<int64_t> bulk_stamp) {
  std::vector<int64_t> out;
  out.reserve(times.size());
  for (int64_t time : times) {
    int64_t value = time;
    // Each time is raised above the one before, then moved off the bulk stamp so that it can't
    // pass for a bulk request. Times 5, 5, 3 with stamp 6 become 5, 7, 8: the second rises to 6,
    // hits the stamp and moves on, and the third follows it.
    if (!out.empty() && value < plus_one(out.back())) value = plus_one(out.back());
    if (bulk_stamp && value == *bulk_stamp) value = plus_one(*bulk_stamp);
    out.push_back(value);
  }
  return out;
}

}  // namespace corvale::translation::requests
