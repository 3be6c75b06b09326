/*
 * import_pack reads the pack, then finds a local file for each track by size and head fingerprint.
 * A file with speech spans gets translation rows through align_pack_cues and write_pack_lines; one
 * without gets subtitle files through write_pack_sidecars and a subtitle request. Catalogue reads
 * run on leases and file work goes through blocking. Tracks are handled one after another, each
 * step awaited before the next, because they share the candidate lists, the matcher and the sets
 * of applied pairings.
 */
#include "studio/pack_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include "base/file_name_fit.h"
#include "scan/path_blob.h"
#include "scan/paths.h"
#include "storage/awaited.h"
#include "storage/statement.h"
#include "studio/own_lines.h"
#include "studio/part_file.h"
#include "studio/pack_fingerprint.h"
#include "studio/pack_reader.h"
#include "studio/studio_text.h"
#include "studio/studio_writes.h"

namespace corvale::studio {

using storage::Statement;
using storage::StorageError;

namespace {

constexpr storage::ReadLabel kImportLabel("corvale::studio::import_pack");

// A path that does not decode gives nullopt instead of an error, so one bad row costs a candidate
// and not the import.
std::optional<std::string> decoded(const storage::Blob& blob) {
  auto path = scan::decode_path_blob(
      std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
  if (!path.ok()) return std::nullopt;
  return std::move(path).value();
}

// The subtraction is done unsigned because the signed one can overflow: for INT64_MAX and -1 the
// distance is 2^63, which int64_t cannot hold.
uint64_t distance(int64_t a, int64_t b) {
  return a > b ? uint64_t(a) - uint64_t(b) : uint64_t(b) - uint64_t(a);
}

bool by_start(const SpanStart& a, const SpanStart& b) { return a.start_ms < b.start_ms; }

// Case matters: "a.SRT" is not taken as a SubRip entry.
bool ends_with_srt(std::string_view name) { return name.ends_with(".srt"); }

// The text of entry `name`, when the pack holds it.
std::optional<std::string> entry_text(const PackContents& pack, const std::string& name) {
  auto it = pack.entries.find(name);
  if (it == pack.entries.end()) return std::nullopt;
  return it->second;
}

// For jobs that touch files and not the catalogue: the read pool handed to the task is ignored.
// The task owns the job, so a job should capture its data by value or shared ownership, not by
// reference to locals.
template <class F>
auto blocking(const storage::Storage& storage, F job) {
  return storage::catalogue_task(storage, [job = std::move(job)](
                                              const std::shared_ptr<storage::ReadPool>&) mutable {
    return job();
  });
}

}  // namespace

Result<uint64_t, StorageError> write_pack_sidecars(const std::string& audio_path,
                                                   const std::optional<std::string>& source,
                                                   const std::optional<std::string>& translation,
                                                   const std::string& language,
                                                   const FileWriter& writer) {
  const std::filesystem::path audio(audio_path);
  // A bare "01.flac" has no folder to write into and gives 0 files, not an error.
  if (!audio.has_parent_path() || !audio.has_filename()) return uint64_t{0};
  const std::string folder = audio.parent_path().string();
  // Only the last extension goes: "01.intro.flac" with language "en" gives "01.intro.srt" and
  // "01.intro.en.srt".
  const std::string stem = audio.stem().string();
  remove_stale_part_files(folder);
  const std::pair<std::string, const std::optional<std::string>*> targets[] = {
      {stem + ".srt", &source},
      {stem + "." + language + ".srt", &translation},
  };
  uint64_t written = 0;
  for (const auto& [name, text] : targets) {
    // This tests whether a text was given, not its length: an empty string still makes a file.
    if (!*text) continue;
    // A name past the file system's limit cannot be written, nor found
    // beside the track: passed over, as a taken one is.
    if (name.size() > kMaxFileNameBytes) continue;
    const std::string path = (std::filesystem::path(folder) / name).string();
    struct stat st;
    // lstat sees the link itself, so even a link to nothing counts as a taken name. Checking first
    // also avoids writing a part file for a name that is already in use.
    if (::lstat(path.c_str(), &st) == 0) continue;  // the user's file, or a link: left alone
    PartFile part = TRY(PartFile::create(folder));
    if (const int failed = part.write_and_flush(**text, writer); failed != 0)
      return Err{storage::io_error(path, failed)};
    // The earlier check can be outdated by now; this move decides. When something took the name in
    // between, it gives false and the file is not counted.
    if (TRY(part.persist_new(path))) ++written;
  }
  return written;
}

Result<std::vector<TrackCandidate>, StorageError> pack_track_candidates(sqlite3* db,
                                                                        int64_t byte_size) {
  // The literal 64 must stay equal to kPackCandidateLimit. It limits rows before their paths are
  // decoded, so skipped rows are not made up for by further ones.
  auto st = TRY(Statement::prepare(
      db,
      "SELECT f.id, f.media_id, r.native_path, f.relative_path FROM file_entry f "
      "JOIN library_root r ON r.id=f.root_id "
      "WHERE f.byte_size=?1 AND f.state='present' AND f.is_primary=1 LIMIT 64"));
  st.bind(1, byte_size);
  std::vector<TrackCandidate> out;
  while (TRY(st.step())) {
    TrackCandidate c;
    c.file_id = TRY(st.integer(0));
    c.media_id = TRY(st.integer(1));
    const auto root = decoded(TRY(st.blob(2)));
    const auto relative = decoded(TRY(st.blob(3)));
    if (!root || !relative) continue;
    c.path = scan::path_join(*root, *relative);
    out.push_back(std::move(c));
  }
  return out;
}

Result<std::vector<SpanStart>, StorageError> file_speech_spans(sqlite3* db, int64_t file_id) {
  // The run must belong to the file's current revision. Spans of an earlier revision are not
  // returned, so a changed file that was not analysed again looks untranscribed and import_pack
  // takes the sidecar route for it.
  auto st = TRY(Statement::prepare(
      db,
      "SELECT s.id, s.start_ms FROM analysis_span s "
      "JOIN analysis_run r ON r.id=s.run_id AND r.active=1 AND r.stage LIKE 'asr/chunk-%' "
      "JOIN file_entry f ON f.id=r.file_id AND f.revision=r.file_revision "
      "WHERE f.id=?1 AND s.kind='speech' AND s.start_ms IS NOT NULL ORDER BY s.start_ms"));
  st.bind(1, file_id);
  return st.collect_rows([](Statement& row) -> Result<SpanStart, StorageError> {
    return SpanStart{TRY(row.integer(0)), TRY(row.integer(1))};
  });
}

TrackMatcher::TrackMatcher(Hasher hash) : hash_(std::move(hash)) {}

// Hashing stops at the first match, so later candidates may stay unhashed until another print
// needs them. The comparison is by exact text: a print in upper-case digits matches nothing.
std::optional<TrackCandidate> TrackMatcher::first_match(
    const std::vector<TrackCandidate>& candidates, const std::string& print) {
  for (const TrackCandidate& c : candidates) {
    auto known = heads_.find(c.file_id);
    if (known == heads_.end()) {
      auto hex = hash_(c.path);
      // A failed hash is stored as nullopt, which keeps the file from being opened again for each
      // further track of its size.
      known = heads_.emplace(c.file_id, hex.ok() ? std::optional<std::string>(std::move(*hex))
                                                 : std::nullopt)
                  .first;
    }
    if (known->second && *known->second == print) return c;
  }
  return std::nullopt;
}

// An empty list gives true, so a size without local files needs no blocking job to learn that
// nothing matches.
bool TrackMatcher::knows_all(const std::vector<TrackCandidate>& candidates) const {
  for (const TrackCandidate& c : candidates)
    if (!heads_.contains(c.file_id)) return false;
  return true;
}

std::vector<PackLine> align_pack_cues(const std::vector<audio::Cue>& cues,
                                      const std::vector<SpanStart>& given) {
  std::vector<SpanStart> sorted;
  if (!std::is_sorted(given.begin(), given.end(), by_start)) {
    sorted = given;
    // The sort is stable so that spans with equal starts keep their given order, on which the
    // choice of the first of them rests.
    std::stable_sort(sorted.begin(), sorted.end(), by_start);
  }
  // An empty copy means the input was already in order: an unsorted list has at least two spans,
  // so its copy is never empty.
  const std::vector<SpanStart>& spans = sorted.empty() ? given : sorted;
  std::vector<std::optional<std::string>> texts(spans.size());
  for (const audio::Cue& cue : cues) {
    if (spans.empty()) break;
    const auto start = static_cast<int64_t>(cue.start_ms);
    // The nearest span is the first one starting at or after the cue, or
    // the first of those sharing the latest start before it; a tie goes to
    // the earlier.
    const auto after = std::lower_bound(spans.begin(), spans.end(), SpanStart{0, start}, by_start);
    auto best = after;
    if (after != spans.begin()) {
      // The span just before may be the last of several with one start; this second search steps
      // back to the first of them. With spans at 1000, 1000 and 4000 and a cue at 2500, after is
      // the span at 4000 and before the first at 1000. Both are 1500 away, and the <= picks the
      // earlier.
      const auto before = std::lower_bound(spans.begin(), after, *(after - 1), by_start);
      if (after == spans.end() ||
          distance(start, before->start_ms) <= distance(after->start_ms, start))
        best = before;
    }
    // The limit is inclusive: a cue 2000 ms away is kept, one 2001 ms away is dropped.
    if (distance(best->start_ms, start) > uint64_t(kPackAlignMaxMs)) continue;
    std::optional<std::string>& text = texts[static_cast<size_t>(best - spans.begin())];
    // Tests for a value, not for length, so a first cue with empty text still gets a line feed
    // before the next one.
    if (text)
      *text += "\n" + cue.text;
    else
      text = cue.text;
  }
  std::vector<PackLine> out;
  // Walking the spans, not the cues, gives one line per span in start order. The cut comes after
  // the joining, so the limit holds for the whole text of a row.
  for (size_t i = 0; i < spans.size(); ++i)
    if (texts[i]) out.emplace_back(spans[i].span_id, first_chars(*texts[i], kTranslationTextChars));
  return out;
}

Result<int64_t, StorageError> write_pack_lines(sqlite3* db, std::string_view language,
                                               const std::vector<PackLine>& lines,
                                               int64_t created_ms) {
  // The 'sidecar' revision is not among the exceptions, so a second import of the same language
  // replaces the rows of the first instead of adding to them.
  auto del = TRY(Statement::cached(db,
                                   "DELETE FROM transcript_translation WHERE span_id=?1 AND "
                                   "target_lang=?2 AND model_revision NOT IN (?3,?4)"));
  auto insert = TRY(Statement::cached(
      db,
      "INSERT INTO transcript_translation(span_id,target_lang,model_revision,text,created_ms) "
      "VALUES(?1,?2,'sidecar',?3,?4)"));
  int64_t inserted = 0;
  for (const auto& [span_id, text] : lines) {
    del->reset();
    del->bind(1, span_id).bind(2, language).bind(3, kOwnRevision).bind(4, kParkedRevision);
    TRY(del->run());
    insert->reset();
    insert->bind(1, span_id).bind(2, language).bind(3, std::string_view(text)).bind(4, created_ms);
    TRY(insert->run());
    // Read straight after the insert, so the rows removed by the delete are not counted.
    inserted += storage::changed_rows(db);
  }
  return inserted;
}

// The parameters are taken by value because the coroutine keeps using them after it suspends. An
// error return carries no result: the counts so far are lost, though rows and files already
// written stay.
asio::awaitable<Result<PackImportResult, PackImportError>> import_pack(
    std::string path, storage::Storage storage, std::shared_ptr<const Clock> clock,
    RequestTrackSubtitles request_subtitles) {
  auto read_call = blocking(storage, [path] { return read_subtitle_pack(path); });
  auto read = co_await std::move(read_call);
  if (!read) co_return Err{std::move(read).error()};
  // pack and language refer into read, which must stay unmoved until the coroutine ends.
  const PackContents& pack = *read;
  const std::string& language = pack.manifest.language;

  PackImportResult result;
  result.work_title = pack.manifest.work_title;
  result.language = language;
  result.tracks = pack.manifest.tracks.size();

  // What the import learns once and reuses for every track: the candidates
  // of each size, each candidate's head fingerprint, and which pairings of
  // a library file with pack entries were applied already (on its spans:
  // file and subtitle entry; beside it: also the source entry, when the
  // pack holds it).
  std::unordered_map<int64_t, std::vector<TrackCandidate>> candidates_of_size;
  // Shared, so that a matching job holds the matcher for as long as it runs. The matcher has no
  // lock of its own; awaiting each job before the next use keeps access to one side at a time.
  auto matcher = std::make_shared<TrackMatcher>();
  std::set<std::pair<int64_t, std::string>> aligned;
  std::set<std::tuple<int64_t, std::string, std::optional<std::string>>> beside;
  // An entry a matched track needs that the reader left unread for its size.
  std::set<std::string> named_too_large;
  // An entry that is neither in the pack nor in its too_large list is passed over without being
  // named.
  auto name_too_large = [&](const std::string& entry) {
    if (pack.too_large.contains(entry) && named_too_large.insert(entry).second)
      result.too_large.push_back(entry);
  };

  for (const records::TrackPrint& track : pack.manifest.tracks) {
    // A size of 0 marks a track the pack's maker had no file for: it must
    // not land on some empty local file.
    std::optional<TrackCandidate> file;
    if (track.byte_size > 0) {
      auto known = candidates_of_size.find(track.byte_size);
      if (known == candidates_of_size.end()) {
        auto candidates_call =
            storage::read_on_lease(storage, kImportLabel, [size = track.byte_size](sqlite3* db) {
              return pack_track_candidates(db, size);
            });
        auto candidates = co_await std::move(candidates_call);
        if (!candidates) co_return Err{std::move(candidates).error()};
        // An empty list is kept as well, so a size that no local file has is queried only once.
        known = candidates_of_size.emplace(track.byte_size, std::move(*candidates)).first;
      }
      if (matcher->knows_all(known->second)) {
        // Nothing left to read: the answer comes from the fingerprints at hand.
        file = matcher->first_match(known->second, track.head_blake3);
      } else {
        using Match = Result<std::optional<TrackCandidate>, StorageError>;
        // The job gets its own copy of the candidates and the print, and so holds no reference
        // into the map or the manifest.
        auto match_job = [matcher, found = known->second, print = track.head_blake3] {
          return Match(matcher->first_match(found, print));
        };
        auto match_call = blocking(storage, std::move(match_job));
        auto match = co_await std::move(match_call);
        if (!match) co_return Err{std::move(match).error()};
        file = std::move(*match);
      }
    }
    if (!file) {
      result.unmatched.push_back(track.file);
      continue;
    }
    // Counted before the subtitles are looked at: a track without a usable entry is still a
    // matched one.
    ++result.matched;

    std::optional<std::string> srt_name;
    // Only the first SubRip name is considered. If that entry is too large or absent, a later one
    // is not tried in its place.
    for (const std::string& name : track.subtitles)
      if (ends_with_srt(name)) {
        srt_name = name;
        break;
      }
    if (!srt_name) continue;
    const auto srt_entry = pack.entries.find(*srt_name);
    if (srt_entry == pack.entries.end()) {
      name_too_large(*srt_name);
      continue;
    }
    std::optional<std::string> source_name;
    // A source entry that cannot be used does not stop the track; its translation is still
    // imported.
    if (track.source_subtitle && pack.entries.contains(*track.source_subtitle))
      source_name = track.source_subtitle;
    else if (track.source_subtitle)
      name_too_large(*track.source_subtitle);
    // Another track of this pack already put these entries on this file:
    // doing it again would change nothing but cost the whole work again.
    std::pair<int64_t, std::string> aligned_key{file->file_id, *srt_name};
    std::tuple<int64_t, std::string, std::optional<std::string>> beside_key{
        file->file_id, *srt_name, source_name};
    // Both sets are asked because it is not yet known whether the file has spans; asking now saves
    // that read for a repeated pairing.
    if (aligned.contains(aligned_key) || beside.contains(beside_key)) continue;

    auto spans_call = storage::read_on_lease(
        storage, kImportLabel, [id = file->file_id](sqlite3* db) { return file_speech_spans(db, id); });
    auto spans = co_await std::move(spans_call);
    if (!spans) co_return Err{std::move(spans).error()};

    if (!spans->empty()) {
      aligned.insert(std::move(aligned_key));
      // Two tracks may bring different entries to one file. Both are applied, and on a span that
      // both reach, the later track's text replaces the earlier one's.
      std::vector<PackLine> lines =
          align_pack_cues(audio::parse_subtitle_text(srt_entry->second, "srt"), *spans);
      auto written_call = write_in_batches(
          storage, std::move(lines), kPackLineBatch,
          [language, clock](sqlite3* db, const std::vector<PackLine>& batch) {
            // The clock is read for each batch, so the rows of one track can carry different
            // creation times.
            return write_pack_lines(db, language, batch, stamp_ms(*clock));
          });
      auto written = co_await std::move(written_call);
      if (!written) co_return Err{std::move(written).error()};
      result.lines += static_cast<uint64_t>(*written);
      continue;
    }

    beside.insert(std::move(beside_key));
    std::optional<std::string> translated = srt_entry->second;
    std::optional<std::string> source;
    if (source_name) source = entry_text(pack, *source_name);
    // When the pack names one entry as both source and translation, it is written once, as
    // "<stem>.srt", without a copy under the language's name.
    if (track.source_subtitle && *track.source_subtitle == *srt_name) translated.reset();
    auto files_call = blocking(storage, [audio = file->path, source = std::move(source),
                                         translated = std::move(translated), language] {
      return write_pack_sidecars(audio, source, translated, language);
    });
    auto files = co_await std::move(files_call);
    if (!files) co_return Err{std::move(files).error()};
    result.files_written += *files;

    // The request comes after the files are in place, and is made even when none was written, as
    // when both names were taken.
    auto request_call = request_subtitles(file->media_id);
    auto requested = co_await std::move(request_call);
    if (!requested) co_return Err{std::move(requested).error()};
  }
  co_return result;
}

}  // namespace corvale::studio
