// studio_pack through the dispatcher with a fake folder picker: the dialog
// first, then the refusals in their order, the pack's name and the file.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/dialogs.h"
#include "commands/subtitle_steps.h"
#include "fake_picker.h"
#include "records/pack_manifest.h"
#include "scan/path_blob.h"
#include "studio/pack_fingerprint.h"
#include "studio/pack_reader.h"
#include "studio_commands_fixture.h"
#include "support/files.h"
#include "support/sql_literals.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace corvale::commands {
namespace {

using corvale::testing::present;
using corvale::testing::TempDir;
using testing::FakePicker;
using testing::StudioCommands;

// Declaration order matters: `folder` needs `out`, and the picker's initialiser needs `folder`. By
// default the picker answers with that folder, which does not exist at first, so its presence
// shows whether a pack was written.
struct PackFixture : StudioCommands {
  TempDir out;
  std::string folder = out / "packs";
  // The lambda runs at once, during construction, so the picker is registered before a test can
  // make a call. The base class has already set up `objects` by then. The test keeps its own
  // pointer to change the answer and to read the last request.
  std::shared_ptr<FakePicker> picker = [this] {
    auto p = std::make_shared<FakePicker>();
    objects->manage<DialogProvider>(p);
    p->choose(folder);
    return p;
  }();
  int64_t work_id = work("夏の夜", std::string("RJ01234567"));
  int64_t project_id = project(work_id, "en");
  int64_t run_id = run(track(work_id, "T").file);

  // The name comes back as the manifest's only voice actor.
  PackFixture() { credit(work_id, "Aoi"); }

  // Writes the row directly, without the checks of `studio_update`. The note and the licensor are
  // filled in for every value, so "licensed" is complete as well.
  void rights(const std::string& value) {
    exec("UPDATE subtitle_project SET rights=" + corvale::testing::sql_text(value) +
         ",rights_note='note',licensor='L' WHERE id=" + std::to_string(project_id));
  }
  // A line translated into English, or left without any translation (a QA
  // error).
  void add_line(int64_t start_ms, bool translated) {
    const int64_t s = span(run_id, start_ms, "一");
    if (translated) translation(s, "en", "m1", "one");
  }
  std::string pack(int64_t id) {
    return call("studio_pack", "{\"projectId\":" + std::to_string(id) + "}");
  }
};

TEST(StudioPack, AsksForTheFolderFirst) {
  PackFixture f;
  // An empty selection means the user cancelled, which answers null and is no error. Id 999 has no
  // project, so getting null and not PROJECT_MISSING shows that the dialog comes before the
  // lookup.
  f.picker->answer = DialogSelection{};  // cancelled
  EXPECT_EQ(f.pack(999), "ok null");
  ASSERT_TRUE(f.picker->last);
  EXPECT_EQ(f.picker->last->title, "Subtitle pack");
  EXPECT_EQ(f.picker->last->kind, DialogKind::Folders);
  // No answer at all is a different case from an empty selection and gives an error of its own.
  f.picker->answer.reset();
  EXPECT_EQ(f.pack(f.project_id), "err DIALOG_CLOSED");
  EXPECT_EQ(f.call("studio_pack", "{}").rfind("err ", 0), 0u);
  // Neither a cancelled nor a failed call may create the target folder.
  EXPECT_FALSE(present(f.folder));
}

TEST(StudioPack, RefusalsInOrder) {
  PackFixture f;
  // The picker now returns a folder, so the call gets past the dialog and each refusal below comes
  // from the project itself.
  EXPECT_EQ(f.pack(999), "err PROJECT_MISSING");
  f.add_line(0, false);
  EXPECT_EQ(f.pack(f.project_id), "err RIGHTS_PERSONAL");  // despite the QA error
  f.rights("licensed");
  EXPECT_EQ(f.pack(f.project_id), "err QA_ERRORS");
  // "own_work" passes the rights check just as "licensed" does. The untranslated line still stops
  // the pack.
  f.rights("own_work");
  EXPECT_EQ(f.pack(f.project_id), "err QA_ERRORS");

  // A work without tracks has no line for QA to complain about, so the call gets as far as the
  // check for an empty export. The rights are set by hand because `rights` only updates the
  // fixture's own project.
  const int64_t empty = f.project(f.work("Silent"), "en");
  f.exec("UPDATE subtitle_project SET rights='own_work' WHERE id=" + std::to_string(empty));
  EXPECT_EQ(f.pack(empty), "err EXPORT_EMPTY");
  EXPECT_FALSE(present(f.folder));
}

TEST(StudioPack, WritesThePackUnderAFreeName) {
  PackFixture f;
  f.rights("licensed");
  f.add_line(0, true);
  f.add_line(3000, true);
  // The name is built from the code, the target language and a fixed ending. The path comes back
  // as a JSON string, hence the quotes.
  EXPECT_EQ(f.pack(f.project_id), "ok \"" + f.folder + "/RJ01234567_en_subtitles.zip\"");
  // A taken name is not overwritten: the number goes in before ".zip".
  EXPECT_EQ(f.pack(f.project_id), "ok \"" + f.folder + "/RJ01234567_en_subtitles.2.zip\"");

  // Read after the second pack was written, so this also shows that the first file is still whole.
  auto read = studio::read_subtitle_pack(f.folder + "/RJ01234567_en_subtitles.zip");
  ASSERT_TRUE(read.ok()) << storage::to_string(read.error());
  const records::PackManifest& m = read->manifest;
  EXPECT_EQ(m.work_title, "夏の夜");
  EXPECT_EQ(m.code, "RJ01234567");
  EXPECT_EQ(m.voice_actors, (std::vector<std::string>{"Aoi"}));
  EXPECT_EQ(m.rights, "licensed");
  EXPECT_EQ(m.licensor, "L");
  // Holds because the test clock stands still between the pack and this line.
  EXPECT_EQ(m.created_ms, f.clock->now_ms());
  EXPECT_EQ(m.lines, 2u);
  ASSERT_EQ(m.tracks.size(), 1u);
  // The manifest names the audio file, here "f" and the media id. The title "T" appears in the
  // name of the subtitle entry below instead.
  EXPECT_EQ(m.tracks[0].file, "f" + std::to_string(f.value("SELECT min(id) FROM media_item")));
  EXPECT_EQ(m.tracks[0].byte_size, 1);
  EXPECT_EQ(read->entries.count("tracks/01_T.en.srt"), 1u);

  // Without a code the cleaned title names the pack.
  f.exec("UPDATE work SET rj_code=NULL WHERE id=" + std::to_string(f.work_id));
  EXPECT_EQ(f.pack(f.project_id), "ok \"" + f.folder + "/夏の夜_en_subtitles.zip\"");
}

}  // namespace
}  // namespace corvale::commands

namespace corvale::commands {
namespace {

using corvale::testing::make_zip;
using corvale::testing::TempDir;
using testing::FakePicker;
using testing::StudioCommands;

// studio_import_pack through the dispatcher: the picker, the answer's JSON
// and the library progress; the subtitle steps are quiet stand-ins.
struct ImportFixture : StudioCommands {
  TempDir files;
  // Registers the picker and the subtitle steps together, before the first call. `quiet_steps` is
  // static and touches no member, so it can run while the fixture is still being built.
  std::shared_ptr<FakePicker> picker = [this] {
    auto p = std::make_shared<FakePicker>();
    objects->manage<DialogProvider>(p);
    objects->manage(std::make_shared<translation::SubtitleSteps>(quiet_steps()));
    return p;
  }();

  // The two syncs report success and the signals do nothing, so what a test finds in the catalogue
  // was written by the import itself.
  static translation::SubtitleSteps quiet_steps() {
    translation::SubtitleSteps steps;
    steps.sync_audio_jobs = [](const storage::Storage&) {
      return Result<void, translation::requests::RequestError>{};
    };
    steps.sync_wanted_translation_jobs = [](const storage::Storage&) {
      return Result<void, translation::requests::RequestError>{};
    };
    steps.mark_queue_changed = [] {};
    steps.wake_translation = [] {};
    steps.wake_media = [] {};
    return steps;
  }

  // The counter goes up when the library is published. Tests read it before and after a call,
  // since only the difference matters.
  uint64_t generation() {
    return managed_state()->library_generation->load();
  }
  std::shared_ptr<DesktopState> managed_state() { return objects->find<DesktopState>(); }

  // A pack of one track `name` holding `body`, with its English subtitle.
  std::string pack(const std::string& name, const std::string& body) {
    // The hash is taken from a file, so the body is written to a scratch file first. Size and hash
    // then come from the same bytes, and a library file with this name and body fits the print.
    corvale::testing::write_file(files / "head", body);
    records::TrackPrint t;
    t.file = name;
    t.byte_size = static_cast<int64_t>(body.size());
    t.head_blake3 = *studio::head_blake3_hex(files / "head");
    // Must be the same path as the entry written into the zip below, because the manifest refers
    // to the subtitle by it.
    t.subtitles = {"tracks/a.en.srt"};
    records::PackManifest m;
    m.work_title = "夏の夜";
    m.language = "en";
    m.tracks = {t};
    // The path is the same on every call, so a fixture has one pack at a time.
    const std::string path = files / "pack.zip";
    make_zip(path, {{"manifest.json", records::write_pack_manifest(m)},
                    {"tracks/a.en.srt", "1\n00:00:00,000 --> 00:00:01,000\nhello\n"}});
    return path;
  }
};

TEST(StudioImportPack, CancelAnswersNullAndPublishesNothing) {
  ImportFixture f;
  const uint64_t before = f.generation();
  // Cancelling is a normal answer and gives null. The `reset` further down removes the answer
  // altogether, which is an error.
  f.picker->cancel();
  EXPECT_EQ(f.call("studio_import_pack"), "ok null");
  ASSERT_TRUE(f.picker->last);
  EXPECT_EQ(f.picker->last->kind, DialogKind::Files);
  ASSERT_EQ(f.picker->last->filters.size(), 1u);
  EXPECT_EQ(f.picker->last->filters[0].name, "Subtitle pack");
  EXPECT_EQ(f.picker->last->filters[0].extensions, std::vector<std::string>{"zip"});
  EXPECT_EQ(f.generation(), before);

  f.picker->answer.reset();
  EXPECT_EQ(f.call("studio_import_pack"), "err DIALOG_CLOSED");
}

TEST(StudioImportPack, AnswersTheResultAndPublishesTheLibrary) {
  ImportFixture f;
  const uint64_t before = f.generation();
  // No library file fits this track, yet the import succeeds: the name is listed under "unmatched"
  // and the matched count stays 0.
  f.picker->choose(f.pack("01.mp3", "not in the library"));
  EXPECT_EQ(f.call("studio_import_pack"),
            R"(ok {"work_title":"夏の夜","language":"en","tracks":1,"matched":0,"lines":0,)"
            R"("files_written":0,"unmatched":["01.mp3"],"too_large":[]})");
  // Exactly one step up, even though no track matched.
  EXPECT_EQ(f.generation(), before + 1);

  // The picker may return a path that cannot be opened. Only the prefix is compared, as the rest
  // of the message depends on the failure.
  f.picker->choose(f.files / "missing.zip");
  const std::string failed = f.call("studio_import_pack");
  EXPECT_EQ(failed.rfind("err STORAGE_ERROR: ", 0), 0u) << failed;
  // Still the one step from the first import.
  EXPECT_EQ(f.generation(), before + 1) << "a failed import publishes nothing";
}

// The library's track "lib/01.mp3" holding `body`, without spans; its
// media id.
int64_t untranscribed_track(ImportFixture& f, const std::string& body) {
  // The folder and the file must really exist, because the import writes its subtitle next to the
  // audio. The root, stored as an encoded path, has to point at the same place.
  std::filesystem::create_directories(f.files / "lib");
  corvale::testing::write_file(f.files / "lib/01.mp3", body);
  const std::string root = corvale::testing::sql_blob(scan::encode_path_blob(f.files / "lib"));
  const std::string rel = corvale::testing::sql_blob(scan::encode_path_blob("01.mp3"));
  // The id is fixed at 2 so that the file entry below can refer to it.
  f.exec("INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(2," + root + "," +
         root + ",'lib')");
  const int64_t work = f.work("W");
  const int64_t media = f.exec(
      "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,updated_ms) VALUES(" +
      std::to_string(work) + ",'audio','01','01',1,1)");
  // `byte_size` comes from the same body that is on disk, so the row, the file and a pack made
  // from that body agree.
  f.exec("INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
         "mtime_ns,is_primary,state) VALUES(" +
         std::to_string(media) + ",2," + rel + "," + rel + ",'01.mp3'," +
         std::to_string(body.size()) + ",1,1,'present')");
  return media;
}

TEST(StudioImportPack, AnUntranscribedTrackIsRequested) {
  ImportFixture f;
  const std::string body = "audio bytes of the track";
  const int64_t media = untranscribed_track(f, body);

  f.picker->choose(f.pack("01.mp3", body));
  const std::string answer = f.call("studio_import_pack");
  // The track matches, but without spans there is no line to fill, hence 0 lines. The subtitle
  // file is written all the same, and the track is marked as wanted so that it gets transcribed.
  EXPECT_NE(answer.find(R"("matched":1,"lines":0,"files_written":1)"), std::string::npos)
      << answer;
  EXPECT_TRUE(corvale::testing::present(f.files / "lib/01.en.srt"));
  EXPECT_EQ(f.value("SELECT subtitle_wanted FROM media_item WHERE id=" + std::to_string(media)), 1);
}

// A request the queue refuses ends the import, which answers with the
// queue's own error as the interface would get it from the queue.
TEST(StudioImportPack, ARefusedRequestAnswersTheQueuesError) {
  ImportFixture f;
  const std::string body = "audio bytes of the track";
  const int64_t media = untranscribed_track(f, body);
  // `UPDATE OF subtitle_wanted` fires only for statements that set this column. The rest of the
  // import runs as usual and fails just at the request.
  f.exec(
      "CREATE TRIGGER refuse_requests BEFORE UPDATE OF subtitle_wanted ON media_item "
      "BEGIN SELECT RAISE(ABORT,'no requests now'); END");

  f.picker->choose(f.pack("01.mp3", body));
  const std::string answer = f.call("studio_import_pack");
  EXPECT_EQ(answer.rfind("err STORAGE_ERROR: SQLite", 0), 0u) << answer;
  EXPECT_NE(answer.find("no requests now"), std::string::npos) << answer;
  // The subtitle file was written before the request and is not taken back when that fails. The
  // flag below stays 0.
  EXPECT_TRUE(corvale::testing::present(f.files / "lib/01.en.srt")) << "the track's own work stays";
  EXPECT_EQ(f.value("SELECT subtitle_wanted FROM media_item WHERE id=" + std::to_string(media)), 0);
}

}  // namespace
}  // namespace corvale::commands
