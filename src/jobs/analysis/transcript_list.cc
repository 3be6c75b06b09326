/*
 * Turns a media item's speech spans into a page of lines with display windows, cues and
 * translations, and writes it as JSON. The arguments are checked and normalized into a query,
 * which drives one statement for the lines and, when targets are given, one for their
 * translations; the cue builder then splits each line. Pages run in id order while display windows
 * depend on time order, so each line carries the start of its successor in time from the SQL until
 * its cues are built.
 */
#include "jobs/analysis/transcript_list.h"

#include <algorithm>
#include <unordered_map>

#include "jobs/lease/job_path.h"
#include "json/arrays.h"
#include "json/writer.h"
#include "records/browse_rows.h"
#include "storage/statement.h"
#include "transcript/translation_rank.h"

namespace corvale::jobs {

using storage::SqlParam;
using storage::Statement;

namespace {

// The item's lines with their next start (over all lines, in time order),
// narrowed by the cursor and the search text. ?1 media id, ?2 cursor or
// NULL, ?3 search text or NULL, ?4 limit + 1.
const std::string& lines_sql() {
  // The successor is found in the inner query, before cursor and search filter, so that a line's
  // display window doesn't change with the page or the search. The search looks at the full text
  // and at counted translations in any language, not just the asked ones; a match past character
  // 4096 still brings up the line, though the returned text is cut. instr takes % and _ literally,
  // which LIKE would not.
  static const std::string sql =
      "SELECT l.id,l.start_ms,l.end_ms,substr(l.text,1,4096),l.next_start FROM ("
      "SELECT s.id AS id,s.start_ms AS start_ms,s.end_ms AS end_ms,s.text AS text,"
      "lead(s.start_ms) OVER (ORDER BY s.start_ms,s.id) AS next_start "
      "FROM analysis_span s JOIN analysis_run r ON r.id=s.run_id "
      "JOIN file_entry f ON f.id=r.file_id "
      "WHERE f.media_id=?1 AND r.active=1 AND r.file_revision=f.revision AND s.kind='speech') l "
      "WHERE l.id>coalesce(?2,0) AND (?3 IS NULL OR instr(lower(l.text),lower(?3))>0 OR "
      "EXISTS(SELECT 1 FROM transcript_translation t WHERE t.span_id=l.id AND " +
      transcript::translation_counts_sql("t") +
      " AND instr(lower(t.text),lower(?3))>0)) "
      "ORDER BY l.id LIMIT ?4";
  return sql;
}

// The counted translations of the page's lines into the asked languages,
// the preferred one of each line and language first. ?1 line ids, ?2
// languages (JSON arrays), ?3 the current machine revision.
const std::string& translations_sql() {
  static const std::string sql =
      "SELECT t.span_id,t.target_lang,substr(t.text,1,4096) FROM transcript_translation t "
      "WHERE t.span_id IN (SELECT value FROM json_each(?1)) "
      "AND t.target_lang IN (SELECT value FROM json_each(?2)) AND " +
      transcript::translation_counts_sql("t") + " ORDER BY t.span_id,t.target_lang," +
      transcript::translation_rank_order_sql("t", "?3");
  return sql;
}

struct ReadLine {
  TranscriptLine line;
  std::optional<int64_t> next_start;
};

void write_translations(json::Writer& w, const std::map<std::string, std::string>& translations) {
  records::write_translations_field(w, translations);
}

}  // namespace

// Matching is exact and case-sensitive: {"en","EN","ko","en"} gives {"en","ko"}.
std::vector<std::string> normalize_translation_targets(const std::vector<std::string>& targets) {
  static constexpr std::string_view kSupported[] = {"ko", "en", "zh", "zh-hant"};
  std::vector<std::string> out;
  for (const std::string& t : targets) {
    if (std::find(std::begin(kSupported), std::end(kSupported), t) == std::end(kSupported))
      continue;
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  }
  return out;
}

Result<TranscriptQuery, StorageError> prepare_transcript_query(
    const TranscriptArgs& args, std::optional<std::string> machine_revision) {
  if (args.limit == 0 || args.limit > kTranscriptPageMax ||
      (args.query && args.query->size() > kTranscriptSearchMaxBytes) ||
      args.targets.size() > kTranscriptTargetsMax) {
    return Err{storage::Refusal{"INVALID_LIMIT"}};
  }
  TranscriptQuery q;
  q.media_id = args.media_id;
  q.cursor = args.cursor;
  q.search = args.query;
  q.limit = args.limit;
  q.targets = normalize_translation_targets(args.targets);
  q.machine_revision = std::move(machine_revision);
  return q;
}

// With start 1000, end 1500 and no next line the window ends at 1833. A next line at 1700 cuts it
// to 1617; one at 2200 is only 367 ms after 1833, so the window stretches to 2117; one at 5000
// leaves it at 1833.
int64_t transcript_display_end(int64_t start_ms, int64_t end_ms,
                               std::optional<int64_t> next_start_ms) {
  int64_t b = start_ms + 833;
  if (next_start_ms && *next_start_ms - 83 < b) b = *next_start_ms - 83;
  // This can push the end past the next start again. The next step then cuts it back, because the
  // difference is negative and so below 500: start 1000, end 3000 and next 2000 give 1917, before
  // the line's own end.
  if (b < end_ms) b = end_ms;
  int64_t x = (next_start_ms && *next_start_ms - b < 500) ? *next_start_ms - 83 : b;
  if (x > start_ms + 7000) x = start_ms + 7000;
  // Comes last, so that a window is never empty: if the next line also starts at 1000, the cut
  // gives 917 and this raises it to 1042.
  if (x < start_ms + 42) x = start_ms + 42;
  return x;
}

std::vector<BuiltCue> whole_line_cue(const CueSource& line) {
  BuiltCue cue;
  cue.display_start_ms = line.start_ms;
  cue.display_end_ms = transcript_display_end(line.start_ms, line.end_ms, line.next_start_ms);
  cue.text = std::string(line.text);
  if (line.translations != nullptr) {
    // Order and count match the source pairs, since the page reader assigns these texts to
    // languages by index.
    for (const auto& [lang, text] : *line.translations) cue.translations.emplace_back(text);
  }
  return {std::move(cue)};
}

Result<std::optional<std::string>, StorageError> primary_file_path(sqlite3* db, int64_t media_id) {
  auto st = TRY(Statement::cached(
      db,
      "SELECT r.native_path,f.relative_path FROM file_entry f JOIN library_root r ON "
      "r.id=f.root_id WHERE f.media_id=?1 AND f.is_primary=1 AND f.state='present' LIMIT 1"));
  st->bind(1, media_id);
  if (!TRY(st->step())) return std::optional<std::string>();
  // Paths are read as raw bytes, because they need not be valid UTF-8. The views below point into
  // these two blobs, which must outlive the join.
  const storage::Blob root_blob = TRY(st->blob(0));
  const storage::Blob relative_blob = TRY(st->blob(1));
  auto joined = jobs::leased_file_path(
      std::string_view(reinterpret_cast<const char*>(root_blob.data()), root_blob.size()),
      std::string_view(reinterpret_cast<const char*>(relative_blob.data()), relative_blob.size()));
  if (!joined) return std::optional<std::string>();
  return std::optional<std::string>(std::move(joined).value());
}

Result<TranscriptPage, StorageError> list_transcript_page(sqlite3* db, const TranscriptQuery& query,
                                                          const TranscriptCueBuilder& cues) {
  // Checked again for queries not made by prepare_transcript_query. With limit 0 a single row
  // would be popped below, and back() would then read an empty vector.
  if (query.limit == 0 || query.limit > kTranscriptPageMax)
    return Err{storage::Refusal{"INVALID_LIMIT"}};

  auto st = TRY(Statement::prepare(db, lines_sql()));
  st.bind(1, query.media_id);
  st.bind(2, query.cursor);
  st.bind_param(3, query.search ? SqlParam{*query.search} : SqlParam{});
  // One row more than the page holds shows whether another page follows: with limit 50, a 51st row
  // is dropped and the 50th line's id becomes the cursor, while exactly 50 rows leave no cursor.
  st.bind(4, static_cast<int64_t>(query.limit) + 1);
  std::vector<ReadLine> lines =
      TRY(st.collect_rows([](Statement& row) -> Result<ReadLine, StorageError> {
        ReadLine r;
        r.line.id = TRY(row.integer(0));
        r.line.start_ms = TRY(row.integer(1));
        r.line.end_ms = TRY(row.integer(2));
        r.line.text = TRY(row.text(3));
        r.next_start = TRY(row.optional_integer(4));
        r.line.display_start_ms = r.line.start_ms;
        r.line.display_end_ms =
            transcript_display_end(r.line.start_ms, r.line.end_ms, r.next_start);
        return r;
      }));

  TranscriptPage page;
  if (lines.size() > query.limit) {
    lines.pop_back();
    page.next_cursor = lines.back().line.id;
  }

  if (!query.targets.empty() && !lines.empty()) {
    std::vector<int64_t> ids;
    std::unordered_map<int64_t, size_t> position;
    for (size_t i = 0; i < lines.size(); ++i) {
      ids.push_back(lines[i].line.id);
      position.emplace(lines[i].line.id, i);
    }
    auto tr = TRY(Statement::prepare(db, translations_sql()));
    // A JSON array passes a list of any length as one parameter, so the SQL text stays fixed.
    tr.bind(1, json::int_array(ids));
    tr.bind(2, json::text_array(query.targets));
    tr.bind_param(3, query.machine_revision ? SqlParam{*query.machine_revision} : SqlParam{});
    while (TRY(tr.step())) {
      const int64_t span_id = TRY(tr.integer(0));
      std::string lang = TRY(tr.text(1));
      std::string text = TRY(tr.text(2));
      auto it = position.find(span_id);
      if (it == position.end()) continue;
      // The first row of each line and language is the preferred one.
      lines[it->second].line.translations.try_emplace(std::move(lang), std::move(text));
    }
  }

  for (ReadLine& r : lines) {
    // The map sorts by language, so the pairs are rebuilt in target order for the cue builder:
    // {"zh","en"} puts zh first.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& lang : query.targets) {
      auto it = r.line.translations.find(lang);
      if (it != r.line.translations.end()) pairs.emplace_back(lang, it->second);
    }
    CueSource source{r.line.start_ms, r.line.end_ms, r.next_start, r.line.text, &pairs};
    for (BuiltCue& built : cues(source)) {
      TranscriptCue cue;
      cue.display_start_ms = built.display_start_ms;
      cue.display_end_ms = built.display_end_ms;
      cue.text = std::move(built.text);
      // Texts are matched to languages by position. Missing or empty ones are left out, so a cue
      // may carry fewer languages than its line.
      for (size_t i = 0; i < pairs.size() && i < built.translations.size(); ++i) {
        if (built.translations[i] && !built.translations[i]->empty())
          cue.translations.emplace(pairs[i].first, std::move(*built.translations[i]));
      }
      r.line.cues.push_back(std::move(cue));
    }
    // The line ends on screen where its last cue does; without cues it keeps the window computed
    // from the SQL row.
    if (!r.line.cues.empty()) r.line.display_end_ms = r.line.cues.back().display_end_ms;
    page.items.push_back(std::move(r.line));
  }
  return page;
}

std::string write_transcript_page(const TranscriptPage& page) {
  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  for (const TranscriptLine& line : page.items) {
    w.begin_object();
    w.key("id");
    w.write_i64(line.id);
    w.key("start_ms");
    w.write_i64(line.start_ms);
    w.key("end_ms");
    w.write_i64(line.end_ms);
    w.key("display_start_ms");
    w.write_i64(line.display_start_ms);
    w.key("display_end_ms");
    w.write_i64(line.display_end_ms);
    w.key("text");
    w.write_string(line.text);
    write_translations(w, line.translations);
    w.key("cues");
    w.begin_array();
    for (const TranscriptCue& cue : line.cues) {
      w.begin_object();
      w.key("display_start_ms");
      w.write_i64(cue.display_start_ms);
      w.key("display_end_ms");
      w.write_i64(cue.display_end_ms);
      w.key("text");
      w.write_string(cue.text);
      write_translations(w, cue.translations);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.key("next_cursor");
  if (page.next_cursor)
    w.write_i64(*page.next_cursor);
  else
    w.write_null();
  // list_transcript_page leaves this flag unset, so it appears only when the caller has set it.
  if (page.subtitle_files) {
    w.key("subtitle_files");
    w.write_bool(true);
  }
  w.end_object();
  return w.take();
}

}  // namespace corvale::jobs
