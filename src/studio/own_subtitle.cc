/*
 * Turns a subtitle file into own translation rows of one track. The file's name yields match keys
 * and perhaps a language, its content yields cues, and the cues are laid on the track's spans by
 * start time before a single write replaces the old rows. The helpers are plain blocking or pure
 * functions; attach_own_subtitle chains them and moves the blocking ones off the coroutine. All
 * checks and reads come before the write, so a refusal ends the call with nothing changed.
 */
#include "studio/own_subtitle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "base/capped_file.h"
#include "base/utf8.h"
#include "runtime/blocking.h"
#include "scan/media_kind.h"
#include "storage/awaited.h"
#include "storage/statement.h"
#include "storage/writer_thread.h"
#include "studio/current_spans.h"
#include "studio/own_lines.h"
#include "studio/studio_codes.h"
#include "studio/studio_text.h"
#include "text/unicode.h"
#include "transcript/transcript_export.h"

namespace corvale::studio {

using storage::Refusal;
using storage::Statement;
using storage::StorageError;

// Every awaited call is made a named object first: GCC 12 mishandles
// temporaries with destructors inside a co_await operand.

namespace {

// The lower-cased stem of the file name of `path`; empty without a name.
std::string lower_stem(std::string_view path) {
  // Both the subtitle's name and a track's display name go through this function, so the two sides
  // of the match are folded alike. Bytes that are not UTF-8 are replaced before the lower-casing.
  const std::string_view name = scan::path_file_name(path);
  return text::to_lower_full(utf8_lossy(scan::file_name_stem(name)));
}

// The tag must already be lower case: "ko" and "zh-hans" pass, while "KO", "pt_br" and "k" do not.
bool is_lang_tag(std::string_view tag) {
  if (tag.size() < 2 || tag.size() > 8) return false;
  for (char ch : tag)
    if (!((ch >= 'a' && ch <= 'z') || ch == '-')) return false;
  return true;
}

StorageError refused(std::string_view code) { return StorageError{Refusal{code}}; }

}  // namespace

bool is_subtitle_file(std::string_view path) {
  // stat and lstat need a terminated string, which a view does not promise.
  const std::string owned(path);
  struct stat st {};
  if (::stat(owned.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // stat follows links, so a link to a regular file passes the check above; only lstat sees the
  // link itself.
  struct stat link {};
  if (::lstat(owned.c_str(), &link) != 0 || S_ISLNK(link.st_mode)) return false;
  const std::string_view name = scan::path_file_name(path);
  if (name.empty()) return false;
  const auto ext = scan::file_name_extension(name);
  // An extension with broken UTF-8 is turned down here, before it reaches the lower-casing.
  if (!ext || !is_well_formed_utf8(*ext)) return false;
  const std::string lower = text::to_lower_full(*ext);
  return lower == "srt" || lower == "vtt" || lower == "lrc";
}

// Example: "/drop/01_Opening.ko.srt" has the lower-cased stem "01_opening.ko". The tag "ko" is
// split off as the language, which leaves the base "01_opening" and the keys "01_opening" and
// "opening".
SubtitleFileKeys subtitle_file_keys(std::string_view path) {
  SubtitleFileKeys out;
  std::string base = lower_stem(path);
  if (const size_t dot = base.rfind('.'); dot != std::string::npos) {
    // The base is cut only after the lookup, which reads a view into it. A suffix that is no known
    // language stays part of the name.
    if (auto tag = audio::normalize_lang_code(std::string_view(base).substr(dot + 1))) {
      out.language = std::move(tag);
      base.resize(dot);
    }
  }
  std::optional<std::string> second;
  // The bounds on bar allow one to three characters before the first underscore and require text
  // after it: "7_intro" also gives "intro", while "01_" and "2024_intro" give no second key.
  if (const size_t bar = base.find('_');
      bar != std::string::npos && bar >= 1 && bar <= 3 && bar + 1 < base.size()) {
    bool digits = true;
    for (size_t i = 0; i < bar; ++i) digits = digits && base[i] >= '0' && base[i] <= '9';
    if (digits) second = base.substr(bar + 1);
  }
  // The second key was copied out of base earlier, because base is moved away here.
  out.keys.push_back(std::move(base));
  if (second) out.keys.push_back(std::move(*second));
  return out;
}

// A file tag that is not offered is ignored, not refused: tag "ja" with the languages "ko" and
// "en" gives "ko". An empty list is refused even when the file has a tag, since nothing then
// offers it.
Result<std::string, StorageError> choose_language(const std::optional<std::string>& file_tag,
                                                  const std::vector<std::string>& languages) {
  std::string chosen;
  bool offered = false;
  if (file_tag)
    for (const std::string& l : languages) offered = offered || l == *file_tag;
  if (offered) {
    chosen = *file_tag;
  } else {
    if (languages.empty() || languages.front().empty()) return Err{refused(kSubtitleLanguage)};
    chosen = languages.front();
  }
  // This covers both ways of choosing, so an offered tag from the file name must have the right
  // form too.
  if (!is_lang_tag(chosen)) return Err{refused(kSubtitleLanguage)};
  return chosen;
}

Result<int64_t, StorageError> match_own_track(const std::vector<OwnTrackRow>& tracks,
                                              const std::vector<std::string>& keys) {
  std::optional<int64_t> found;
  for (const OwnTrackRow& t : tracks) {
    const std::string key_a = lower_stem(t.display_name);
    std::string key_b = transcript::safe_file_name(t.title, "x");
    key_b.resize(key_b.size() - 2);  // the ".x" the extension added
    key_b = text::to_lower_full(key_b);
    bool match = false;
    for (const std::string& k : keys) match = match || k == key_a || k == key_b;
    if (!match) continue;
    // The scan goes on after a first match, because only a look at all tracks can show that the
    // match is unique. Rows repeating the same media id do not count as a second match.
    if (found && *found != t.media_id) return Err{refused(kSubtitleAmbiguous)};
    found = t.media_id;
  }
  if (!found) return Err{refused(kSubtitleNoTrack)};
  return *found;
}

// Compares each cue with each span, so the work grows with the product of both counts. Several
// cues may land on one span, and spans that no cue reaches get no entry in the result.
AlignedCues align_own_cues(const std::vector<audio::Cue>& cues,
                           const std::vector<SpanStart>& spans) {
  AlignedCues out;
  for (const audio::Cue& cue : cues) {
    const int64_t start = static_cast<int64_t>(cue.start_ms);
    const SpanStart* best = nullptr;
    int64_t best_distance = 0;
    for (const SpanStart& s : spans) {
      const int64_t d = s.start_ms > start ? s.start_ms - start : start - s.start_ms;
      // The strict comparison keeps the earlier span on a tie: a cue at 1500 between spans at 1000
      // and 2000 is 500 from both and goes to the first.
      if (!best || d < best_distance) {
        best = &s;
        best_distance = d;
      }
    }
    // The limit is inclusive: a distance of 2000 still matches and 2001 does not. With no spans at
    // all best stays null, so every cue counts as unmatched.
    if (!best || best_distance > kOwnCueReach) {
      ++out.unmatched;
      continue;
    }
    // The first cue of a span creates an empty entry, which is why the line feed is added only
    // once there is text before it.
    std::string& line = out.lines[best->span_id];
    if (!line.empty()) line += '\n';
    line += trimmed(cue.text);
  }
  return out;
}

Result<std::vector<audio::Cue>, StorageError> read_own_subtitle_file(const std::string& path) {
  if (!is_subtitle_file(path)) return Err{refused(kSubtitleEmpty)};
  // Not through a link in the last component: the link check of
  // is_subtitle_file cannot be raced by swapping the file for a link.
  auto bytes = read_file_capped(path, kOwnSubtitleFileLimit + 1, FinalLink::Refuse);
  if (!bytes || bytes->size() > kOwnSubtitleFileLimit) return Err{refused(kSubtitleEmpty)};
  const std::string text = utf8_lossy(*bytes);
  // The extension can be dereferenced without a check because is_subtitle_file has already refused
  // a name that has none.
  const std::string extension =
      text::to_lower_full(*scan::file_name_extension(scan::path_file_name(path)));
  std::vector<audio::Cue> cues = audio::parse_subtitle_text(text, extension);
  if (cues.empty()) return Err{refused(kSubtitleEmpty)};
  return cues;
}

// Unlike write_own_lines, this clears all current spans of the item, including those missing from
// lines, so a shorter file leaves no rows of the earlier one behind. It opens no transaction
// itself; the caller's write must roll back the delete if an insert fails.
Result<int64_t, StorageError> replace_own_lines(sqlite3* db, int64_t media_id,
                                                std::string_view language,
                                                const std::map<int64_t, std::string>& lines,
                                                const Clock& clock) {
  const std::string del_sql =
      "DELETE FROM transcript_translation WHERE target_lang=?2 AND model_revision IN (?3,?4) "
      "AND span_id IN (SELECT id FROM (" +
      std::string(kCurrentSpeechSpansSql) + "))";
  auto del = TRY(Statement::prepare(db, del_sql));
  del.bind(1, media_id).bind(2, language).bind(3, kOwnRevision).bind(4, kParkedRevision);
  TRY(del.run());

  // The clock is read once, before the loop, so all rows of one attach carry the same stamp.
  const int64_t created_ms = stamp_ms(clock);
  auto insert = TRY(Statement::prepare(
      db,
      "INSERT INTO transcript_translation(span_id,target_lang,model_revision,text,created_ms) "
      "VALUES(?1,?2,?3,?4,?5)"));
  int64_t inserted = 0;
  for (const auto& [span_id, text] : lines) {
    const std::string stored = first_chars(text, kOwnLineChars);
    insert.reset();
    insert.bind(1, span_id)
        .bind(2, language)
        .bind(3, kOwnRevision)
        .bind(4, std::string_view(stored))
        .bind(5, created_ms);
    TRY(insert.run());
    inserted += storage::changed_rows(db);
  }
  return inserted;
}

Result<std::vector<OwnTrackRow>, StorageError> read_own_tracks(sqlite3* db) {
  auto st = TRY(Statement::prepare(
      db,
      "SELECT m.id, m.title, f.display_name FROM media_item m JOIN file_entry f ON "
      "f.media_id=m.id AND f.is_primary=1 AND f.state='present' WHERE m.kind IN "
      "('audio','video')"));
  return st.collect_rows([](Statement& row) -> Result<OwnTrackRow, StorageError> {
    return OwnTrackRow{TRY(row.integer(0)), TRY(row.text(1)), TRY(row.text(2))};
  });
}

// The title lookup doubles as the check that the item exists. An item without spans is not an
// error here: the list comes back empty, and attach_own_subtitle refuses it with a code of its
// own.
Result<OwnSubtitleTarget, StorageError> read_own_subtitle_target(sqlite3* db, int64_t media_id) {
  auto title_st = TRY(Statement::prepare(db, "SELECT title FROM media_item WHERE id=?1"));
  title_st.bind(1, media_id);
  if (!TRY(title_st.step())) return Err{refused(kSubtitleNoTrack)};
  OwnSubtitleTarget target;
  target.title = TRY(title_st.text(0));

  auto spans_st = TRY(Statement::prepare(db, kCurrentSpeechSpansSql));
  spans_st.bind(1, media_id);
  target.spans = TRY(spans_st.collect_rows([](Statement& row) -> Result<SpanStart, StorageError> {
    // This relies on the shared span query giving the span id as its first column and the start as
    // its second.
    return SpanStart{TRY(row.integer(0)), TRY(row.integer(1))};
  }));
  return target;
}

asio::awaitable<Result<std::vector<OwnTrackRow>, StorageError>> own_track(
    storage::Storage storage) {
  auto read = storage::read_on_lease(std::move(storage), "corvale::studio::own_track",
                                     [](sqlite3* db) { return read_own_tracks(db); });
  co_return co_await std::move(read);
}

asio::awaitable<Result<OwnSubtitleTarget, StorageError>> own_subtitle_target(
    storage::Storage storage, int64_t media_id) {
  auto read = storage::read_on_lease(
      std::move(storage), "corvale::studio::attach_own_subtitle",
      [media_id](sqlite3* db) { return read_own_subtitle_target(db, media_id); });
  co_return co_await std::move(read);
}

asio::awaitable<Result<AttachedOwnSubtitle, StorageError>> attach_own_subtitle(
    storage::Storage storage, std::optional<int64_t> media_id, std::string path,
    std::vector<std::string> languages, std::shared_ptr<const Clock> clock) {
  // 1. Names and language.
  SubtitleFileKeys keys = subtitle_file_keys(path);
  // Deciding the language first lets a wrong language end the call before the file or the
  // catalogue is touched.
  auto language = choose_language(keys.language, languages);
  if (!language) co_return Err{std::move(language).error()};

  // 2. The file, on the blocking pool.
  std::optional<Result<std::vector<audio::Cue>, StorageError>> cues;
  // The blocking pool reports a failed task by throwing, so the exception is turned into a storage
  // error here and callers see only a Result. Either path fills the optional, which is why it can
  // be dereferenced right after.
  try {
    auto job = [path] { return read_own_subtitle_file(path); };
    auto read_call = runtime::run_blocking(std::move(job));
    cues = co_await std::move(read_call);
  } catch (const runtime::BlockingTaskFailed& e) {
    cues.emplace(Err{StorageError{storage::BlockingTask{e.what()}}});
  }
  if (!*cues) co_return Err{std::move(*cues).error()};

  // 3. The track.
  if (!media_id) {
    // storage is passed as a copy here and in the next read because the final write still needs
    // it.
    auto tracks_call = own_track(storage);
    auto tracks = co_await std::move(tracks_call);
    if (!tracks) co_return Err{std::move(tracks).error()};
    auto matched = match_own_track(*tracks, keys.keys);
    if (!matched) co_return Err{std::move(matched).error()};
    // Filling in the optional lets the later steps use the id without asking whether it was given
    // or matched.
    media_id = *matched;
  }

  // 4. Title and spans.
  auto target_call = own_subtitle_target(storage, *media_id);
  auto target = co_await std::move(target_call);
  if (!target) co_return Err{std::move(target).error()};
  // Without this check an item with no spans would leave all cues unmatched and be refused as
  // kSubtitleEmpty instead.
  if (target->spans.empty()) co_return Err{refused(kSubtitleNoTranscript)};

  // 5. Alignment.
  AlignedCues aligned = align_own_cues(**cues, target->spans);
  if (aligned.lines.empty()) co_return Err{refused(kSubtitleEmpty)};

  // 6. The write.
  auto write = [id = *media_id, lang = *language, lines = std::move(aligned.lines),
                clock](sqlite3* db) { return replace_own_lines(db, id, lang, lines, *clock); };
  auto written_call = storage::catalogue_write_again(std::move(storage), std::move(write),
                                                     storage::kLongWriteBudget);
  auto written = co_await std::move(written_call);
  if (!written) co_return Err{std::move(written).error()};

  // The write took a copy of the language and only the lines of aligned, so the language can be
  // moved out and the unmatched count is still valid.
  co_return AttachedOwnSubtitle{*media_id, std::move(target->title), std::move(*language),
                                static_cast<uint64_t>(*written), aligned.unmatched};
}

}  // namespace corvale::studio
