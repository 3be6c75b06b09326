// Fixtures of the transcripts tests: a catalogue whose reads log records
// every lease, media items with their files, analysis runs, speech spans
// and translations, fake cue builders and writers, a fake save dialog, and
// calls through the dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "commands/dialogs.h"
#include "commands/transcripts/export_writers.h"
#include "commands/transcripts/transcripts_commands.h"
#include "fake_picker.h"
#include "roots_test_support.h"
#include "support/sql_literals.h"

namespace corvale::commands::testing {

using corvale::testing::sql_text;

// Cue builders that keep one cue per span and writers that show what they
// were given, one line a cue: "start-end text", then "  lang: text" lines.
class FakeWriters final : public TranscriptWriters {
 public:
  mutable std::vector<ExportSpan> spans;  // what the last builder call got
  mutable std::string builder;            // "normalize" or "build"
  bool no_cues = false;

  std::vector<ExportCue> normalize_cue_times(const std::vector<ExportSpan>& s,
                                             int64_t offset_ms) const override {
    builder = "normalize";
    return shift(s, offset_ms);
  }
  std::vector<ExportCue> build_export_cues(const std::vector<ExportSpan>& s,
                                           int64_t offset_ms) const override {
    builder = "build";
    return shift(s, offset_ms);
  }
  std::string write_srt(const std::vector<ExportCue>& cues) const override {
    return render("srt", cues);
  }
  std::string write_webvtt(const std::vector<ExportCue>& cues) const override {
    return render("vtt", cues);
  }
  std::string write_text_transcript(const std::vector<ExportCue>& cues) const override {
    return render("txt", cues);
  }
  std::string safe_file_name(std::string_view stem, std::string_view ext) const override {
    return (stem.empty() ? std::string("transcript") : std::string(stem)) + "." + std::string(ext);
  }

 private:
  std::vector<ExportCue> shift(const std::vector<ExportSpan>& s, int64_t offset_ms) const {
    spans = s;
    std::vector<ExportCue> cues;
    if (no_cues) return cues;
    for (const ExportSpan& span : s) {
      const int64_t start = std::max<int64_t>(0, span.start_ms + offset_ms);
      cues.push_back(ExportCue{span.text, span.translations, start,
                               std::max(start + 1, span.end_ms + offset_ms)});
    }
    return cues;
  }
  static std::string render(const std::string& format, const std::vector<ExportCue>& cues) {
    std::string out = format + "\n";
    for (const ExportCue& c : cues) {
      out += std::to_string(c.start_ms) + "-" + std::to_string(c.end_ms) + " " + c.text + "\n";
      for (const auto& [lang, text] : c.translations) out += "  " + lang + ": " + text + "\n";
    }
    return out;
  }
};

struct TranscriptsFixture {
  TempDir dir;
  storage::Storage storage = open_logged_storage();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  ManualScheduler scheduler;
  DesktopState state = make_state();
  int64_t root = insert_root(storage, "/library");
  std::shared_ptr<FakeWriters> writers = std::make_shared<FakeWriters>();
  std::shared_ptr<FakePicker> dialog = std::make_shared<FakePicker>();
  std::shared_ptr<ManagedObjects> objects = [this] {
    auto o = std::make_shared<ManagedObjects>();
    manage_desktop_state(*o, std::make_shared<DesktopState>(state));
    o->manage<TranscriptWriters>(writers);
    o->manage<DialogProvider>(dialog);
    return o;
  }();
  int next_run = 0;
  int next_ordinal = 0;

  // "ok <json>" or "err <text>"; `args` is the JSON object's text.
  std::string call(const std::string& name, const std::string& args) {
    return call_command(family_registry<register_transcripts_commands>(), objects, name,
                        json::parse(args).value());
  }

  // The labels of the leases taken so far, in order.
  std::vector<std::string> lease_labels() const {
    std::vector<std::string> labels;
    std::ifstream log(storage.read_pool()->reads_log_path());
    std::string line;
    while (std::getline(log, line)) labels.push_back(line.substr(line.rfind(' ') + 1));
    return labels;
  }

  int64_t work(const std::string& title) { return insert_work(storage, title); }

  // A media item titled `title` with one file (primary unless told
  // otherwise) in `file_state`; answers the media id.
  int64_t media(std::optional<int64_t> work_id, const std::string& title = "t",
                const std::string& file_state = "present", const std::string& role = "main") {
    const int64_t id = insert_media(storage, work_id);
    exec_write(storage, "UPDATE media_item SET title=" + sql_text(title) + ",role='" + role +
                            "' WHERE id=" + std::to_string(id));
    insert_file(storage, root, id, "m" + std::to_string(id), file_state, true);
    return id;
  }

  int64_t file_of(int64_t media_id, bool primary = true) {
    return query_int(storage,
                     "SELECT id FROM file_entry WHERE media_id=" + std::to_string(media_id) +
                         " AND is_primary=" + (primary ? "1" : "0"));
  }

  // An analysis run on the media item's primary file; at the file's
  // current revision unless `revision` says otherwise.
  int64_t run(int64_t media_id, const std::string& stage = "asr/chunk-0", bool active = true,
              std::optional<int64_t> revision = std::nullopt, std::optional<int64_t> file = {}) {
    const int64_t file_id = file ? *file : file_of(media_id);
    const std::string rev =
        revision ? std::to_string(*revision)
                 : "(SELECT revision FROM file_entry WHERE id=" + std::to_string(file_id) + ")";
    exec_write(storage,
               "INSERT OR IGNORE INTO processor VALUES('p','whisper','m','r',NULL,'MIT','{}');"
               "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,"
               "provider,precision,active,completed_ms,elapsed_ms) VALUES(" +
                   std::to_string(file_id) + "," + rev + "," + sql_text(stage) + ",'p','d" +
                   std::to_string(++next_run) + "','cpu','f32'," + (active ? "1" : "0") + ",1,0)");
    return query_int(storage, "SELECT max(id) FROM analysis_run");
  }

  // A span of `run_id`; `id` chooses the span id when given.
  int64_t span(int64_t run_id, int64_t start_ms, const std::string& text,
               const std::string& kind = "speech", std::optional<int64_t> id = std::nullopt) {
    exec_write(storage,
               "INSERT INTO analysis_span(id,run_id,ordinal,kind,start_ms,end_ms,text) VALUES(" +
                   (id ? std::to_string(*id) : "NULL") + "," + std::to_string(run_id) + "," +
                   std::to_string(++next_ordinal) + "," + sql_text(kind) + "," +
                   std::to_string(start_ms) + "," + std::to_string(start_ms + 1000) + "," +
                   sql_text(text) + ")");
    return query_int(storage, "SELECT max(id) FROM analysis_span");
  }

  void translation(int64_t span_id, const std::string& lang, const std::string& revision,
                   const std::string& text, int64_t created_ms = 1) {
    exec_write(storage, "INSERT INTO transcript_translation VALUES(" + std::to_string(span_id) +
                            "," + sql_text(lang) + "," + sql_text(revision) + "," + sql_text(text) +
                            "," + std::to_string(created_ms) + ")");
  }

 private:
  // Every lease is written to the reads log, however short.
  storage::Storage open_logged_storage() {
    storage::StorageConfig config;
    config.read_connections = 2;
    config.slow_read_threshold = std::chrono::milliseconds(0);
    config.clock = std::make_shared<ManualClock>();
    auto s = storage::open_storage((dir.path() / "catalog.sqlite").string(), config);
    if (!s.ok()) throw std::runtime_error("open_storage: " + storage::to_string(s.error()));
    return std::move(s).value();
  }

  DesktopState make_state() {
    DesktopStateOptions options;
    options.clock = clock;
    options.schedule = scheduler.scheduler();
    options.scan_driver = [](DesktopState, services::ScanQueueReceiver) {};
    auto s = new_desktop_state(storage, dir.path() / "data" / "preview-cache", std::move(options));
    if (!s) throw std::runtime_error(s.error());
    return std::move(s).value();
  }
};

}  // namespace corvale::commands::testing
