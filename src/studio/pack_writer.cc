/*
 * Builds a subtitle pack as a zip archive in memory, then passes the finished bytes to the
 * caller's writer in a single call. The list of tracks is derived once from the input lines and
 * drives both the subtitle entries and the manifest, which is how the names in the two agree.
 * Texts are queued in the archive, which borrows them until it is closed; closing does the
 * compression, and the result is then read back from the same buffer. A failure at any step before
 * the final write returns early with the descriptor untouched.
 */
#include "studio/pack_writer.h"

#include <zip.h>

#include <deque>
#include <memory>
#include <utility>

#include "base/utf8.h"
#include "studio/pack_fingerprint.h"

namespace corvale::studio {
namespace {

using storage::StorageError;

// 1980-01-01 00:00:00, the earliest date a zip entry can carry.
constexpr zip_uint16_t kDosTime = 0;
// Year since 1980 from bit 9, month from bit 5, day in the low bits: 0 + 32 + 1 = 33. A plain 0
// would mean month 0 and day 0, which is no date.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
// A regular file, rw-r--r--, in the high half of the external attributes.
constexpr zip_uint32_t kEntryAttributes = 0100644u << 16;

struct TrackEntries {
  std::string srt;
  std::string vtt;
  std::optional<std::string> source;  // none for a pack in Japanese
};

// For a stem S and language "en" the names are tracks/S.en.srt, tracks/S.en.vtt and
// tracks/S.ja.srt. For "ja" the source name would equal the first one, and libzip refuses a second
// entry of the same name, so it is left out. The comparison is exact: "ja-JP" still gets a source
// entry.
TrackEntries track_entries(size_t position, const TrackCues& track, std::string_view language) {
  const std::string base = "tracks/" + track_file_stem(position, track.track);
  const std::string lang(language);
  TrackEntries names{base + "." + lang + ".srt", base + "." + lang + ".vtt", std::nullopt};
  if (language != "ja") names.source = base + ".ja.srt";
  return names;
}

// The track's cues with the source text in place of the translation.
std::vector<ExportCue> source_cues(const std::vector<ExportCue>& cues) {
  // Only the text of each copied cue changes, so the source file keeps the translation's cues one
  // for one.
  std::vector<ExportCue> out = cues;
  for (ExportCue& cue : out) cue.text = cue.source;
  return out;
}

// The last component of a path, as UTF-8.
std::string file_name_of(std::string_view path) {
  // "a/b.wav" gives "b.wav"; a path without a slash is used whole.
  const size_t slash = path.rfind('/');
  return utf8_lossy(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// An archive built in memory: libzip writes the whole file only when it is
// closed, and a pack holds subtitle texts only.
class MemoryArchive {
 public:
  // A constructor cannot return an error, so a failure leaves archive_ null with the reason in
  // error_, and add() and finish() report it.
  MemoryArchive() {
    zip_error_init(&error_);
    buffer_ = zip_source_buffer_create(nullptr, 0, 0, &error_);
    if (!buffer_) return;
    archive_ = zip_open_from_source(buffer_, ZIP_CREATE | ZIP_TRUNCATE, &error_);
    if (!archive_) {
      // A failed open does not take over the source, so it is still ours to free.
      zip_source_free(buffer_);
      buffer_ = nullptr;
      return;
    }
    zip_source_keep(buffer_);  // kept past zip_close, to read the result
  }
  ~MemoryArchive() {
    // Discarding drops an archive that was never closed without writing it. The strings in texts_
    // outlive this body, so the entry sources stay valid while they are released.
    if (archive_) zip_discard(archive_);
    if (buffer_) zip_source_free(buffer_);
    zip_error_fini(&error_);
  }
  MemoryArchive(const MemoryArchive&) = delete;
  MemoryArchive& operator=(const MemoryArchive&) = delete;

  Result<void, StorageError> add(const std::string& name, std::string text) {
    if (!archive_) return Err{pack_write_error_text(zip_error_strerror(&error_))};
    texts_.push_back(std::move(text));  // read when the archive closes
    const std::string& bytes = texts_.back();
    // The last argument 0 means libzip neither copies nor frees the bytes: they must stay
    // unchanged in texts_ until zip_close has run.
    zip_source_t* source = zip_source_buffer(archive_, bytes.data(), bytes.size(), 0);
    if (!source) return Err{last_error()};
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive owns the source only once zip_file_add succeeds; after a failure it must be
      // freed here, after a success it must not be.
      zip_source_free(source);
      return Err{last_error()};
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // Level 0 asks for Deflate's default level, not for storing. The attributes are tagged as Unix
    // so that their high half is read as a file mode.
    if (zip_set_file_compression(archive_, at, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(archive_, at, kDosTime, kDosDate, 0) != 0 ||
        zip_file_set_external_attributes(archive_, at, 0, ZIP_OPSYS_UNIX, kEntryAttributes) != 0)
      return Err{last_error()};
    return {};
  }

  // Compresses the entries and writes the directory; the archive's bytes.
  Result<std::string, StorageError> finish() {
    if (!archive_) return Err{pack_write_error_text(zip_error_strerror(&error_))};
    if (zip_close(archive_) != 0) return Err{last_error()};
    // A successful zip_close has freed the archive, so the pointer is cleared to keep the
    // destructor from discarding it again. A failed close leaves the archive alive, for
    // last_error() to read and the destructor to discard.
    archive_ = nullptr;
    // Not before the close, which is when the entry sources read these strings.
    texts_.clear();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(buffer_, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        zip_source_open(buffer_) != 0)
      return Err{pack_write_error_text(zip_error_strerror(zip_source_error(buffer_)))};
    std::string bytes(static_cast<size_t>(st.size), '\0');
    const zip_int64_t n = zip_source_read(buffer_, bytes.data(), bytes.size());
    zip_source_close(buffer_);
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size)
      return Err{pack_write_error_text(zip_error_strerror(zip_source_error(buffer_)))};
    return bytes;
  }

 private:
  // Needs a non-null archive_; failures to open are in error_ instead, and those of reading the
  // result in the buffer source.
  StorageError last_error() { return pack_write_error_text(zip_strerror(archive_)); }

  zip_error_t error_;
  zip_source_t* buffer_ = nullptr;
  zip_t* archive_ = nullptr;
  // A short string keeps its characters inside the object, so a vector would move them when it
  // grows; a deque's push_back leaves existing elements in place.
  std::deque<std::string> texts_;  // stable addresses for the entry sources
};

}  // namespace

records::PackManifest build_pack_manifest(const PackInput& input,
                                          const std::vector<TrackCues>& tracks,
                                          const Clock& clock) {
  records::PackManifest m;
  m.format = std::string(records::kPackFormat);
  m.work_title = input.work_title;
  m.code = input.code;
  m.circle = input.circle;
  m.voice_actors = input.voice_actors;
  m.language = input.language;
  m.rights = input.rights;
  m.rights_note = input.rights_note;
  m.licensor = input.licensor;
  m.translator = input.translator;
  m.reviewer = input.reviewer;
  m.created_ms = stamp_ms(clock);
  m.lines = input.lines.size();
  m.qa_errors = 0;
  m.qa_warnings = input.qa_warnings;
  for (size_t i = 0; i < tracks.size(); ++i) {
    // Same index, track and language as in write_subtitle_pack, so the manifest lists exactly the
    // names the entries were added under.
    const TrackEntries names = track_entries(i, tracks[i], input.language);
    records::TrackPrint print;
    const auto file = input.files.find(tracks[i].media_id);
    // A track without a present file is fingerprinted as empty input and
    // named by its title.
    const std::string path = file == input.files.end() ? std::string() : file->second.path;
    print.file = path.empty() ? tracks[i].track : file_name_of(path);
    if (file != input.files.end()) {
      print.duration_ms = file->second.duration_ms;
      print.byte_size = file->second.byte_size;
    }
    // An unreadable file does not stop the pack: its print covers what was
    // read.
    print.head_blake3 = read_head_print(path).hex;
    print.subtitles = {names.srt, names.vtt};
    print.source_subtitle = names.source;
    m.tracks.push_back(std::move(print));
  }
  return m;
}

std::string pack_license_text(const PackInput& input) {
  // A set circle wins, then a non-empty licensor, then the default.
  std::string owner(rights_holder_default());
  if (input.circle)
    owner = *input.circle;
  else if (!input.licensor.empty())
    owner = input.licensor;
  // Only the exact value "licensed" prints the note and licensor; every other value gets the
  // rights holder's sentence.
  const std::string rights =
      input.rights == "licensed"
          ? "Translated under license: " + input.rights_note + " (" + input.licensor + ")"
          : std::string("Published by the rights holder.");
  std::string out = "Subtitles for \"" + input.work_title + "\"";
  if (input.code) out += " [" + *input.code + "]";
  out += " (" + input.language + ")\n";
  out += "\n";
  out += "These subtitle files are sold for use with a legally purchased copy of the work.\n";
  out += "- Personal use only: watch/listen with your own copy.\n";
  out += "- Do not redistribute, resell or upload these files or the original audio.\n";
  out += "- The work and its characters belong to " + owner + ".\n";
  out += rights + "\n";
  out += "\n";
  out +=
      "Contains no audio. Each track is matched to your copy by its file fingerprint "
      "(manifest.json).\n";
  return out;
}

std::string pack_credits_text(const PackInput& input) {
  std::string voices;
  for (size_t i = 0; i < input.voice_actors.size(); ++i) {
    if (i > 0) voices += ", ";
    voices += input.voice_actors[i];
  }
  // Missing values leave their label with nothing after it, so the lines keep their number and
  // order.
  return "Work: " + input.work_title + "\nCircle: " + input.circle.value_or("") +
         "\nVoice: " + voices + "\nTranslation: " + input.translator +
         "\nReview: " + input.reviewer + "\nLanguage: " + input.language + "\n";
}

StorageError pack_write_error_text(std::string_view message) {
  return storage::InvalidConfiguration{std::string(message)};
}

Result<void, StorageError> write_subtitle_pack(const PackInput& input, int fd, const Clock& clock,
                                               const FileWriter& writer) {
  MemoryArchive archive;
  const std::vector<TrackCues> tracks = track_export_cues(input.lines, std::nullopt);
  for (size_t i = 0; i < tracks.size(); ++i) {
    const TrackEntries names = track_entries(i, tracks[i], input.language);
    TRY(archive.add(names.srt, studio_export_srt(tracks[i].cues, false)));
    TRY(archive.add(names.vtt, studio_export_vtt(tracks[i].cues, false)));
    if (names.source)
      TRY(archive.add(*names.source, studio_export_srt(source_cues(tracks[i].cues), false)));
  }
  TRY(archive.add("manifest.json",
                  records::write_pack_manifest(build_pack_manifest(input, tracks, clock))));
  TRY(archive.add("LICENSE.txt", pack_license_text(input)));
  TRY(archive.add("CREDITS.txt", pack_credits_text(input)));
  const std::string bytes = TRY(archive.finish());
  // The writer returns 0 or an errno. Only the descriptor is known here, so the error carries a
  // fixed label where a path would stand.
  if (const int failed = writer.write(fd, bytes); failed != 0)
    return Err{storage::io_error("subtitle pack", failed)};
  return {};
}

}  // namespace corvale::studio
