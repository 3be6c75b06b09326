// studio_export through the dispatcher, with a fake folder picker: the
// dialog first, then the format, the project and its lines; the answer and
// the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "commands/dialogs.h"
#include "fake_picker.h"
#include "studio/export_names.h"
#include "studio_commands_fixture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::commands {
namespace {

using corvale::testing::present;
using corvale::testing::read_file;
using corvale::testing::TempDir;
using testing::FakePicker;
using testing::StudioCommands;

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct ExportFixture : StudioCommands {
  TempDir out;
  std::string folder = out / "subs/new";
  std::shared_ptr<FakePicker> picker = [this] {
    auto p = std::make_shared<FakePicker>();
    objects->manage<DialogProvider>(p);
    p->choose(folder);
    return p;
  }();
  int64_t work_id = work("W");
  int64_t project_id = project(work_id, "ja");

  // Track "T" with a translated line and a line without any translation
  // (a QA error).
  void transcribe() {
    const int64_t r = run(track(work_id, "T").file);
    translation(span(r, 0, "一"), "ja", "m1", "いち");
    span(r, 2000, "二");
  }

  std::string args(const std::string& format, const std::string& extra = "") {
    return "{\"projectId\":" + std::to_string(project_id) + ",\"format\":\"" + format + "\"" +
           extra + "}";
  }
};

TEST(StudioExport, AsksForTheFolderFirst) {
  ExportFixture f;
  f.transcribe();
  f.picker->answer = DialogSelection{};  // cancelled
  EXPECT_EQ(f.call("studio_export", f.args("SRT")), "ok null");
  ASSERT_TRUE(f.picker->last);
  EXPECT_EQ(f.picker->last->title, "Export subtitles");
  EXPECT_EQ(f.picker->last->kind, DialogKind::Folders);
  EXPECT_FALSE(f.picker->last->multiple);

  f.picker->answer.reset();  // the reply is dropped unanswered
  EXPECT_EQ(f.call("studio_export", f.args("srt")), "err DIALOG_CLOSED");
  f.picker->answer = DialogSelection{{DialogEntry{std::nullopt, "sftp://host/x"}}};
  EXPECT_EQ(f.call("studio_export", f.args("srt")),
            R"(err NOT_LOCAL_PATH {"uri":"sftp://host/x"})");

  f.picker->choose(f.folder);
  for (const char* bad : {"SRT", "srt ", ""})
    EXPECT_EQ(f.call("studio_export", f.args(bad)), "err EXPORT_FORMAT") << bad;
  EXPECT_EQ(f.picker->shown, 6);
  EXPECT_FALSE(present(f.folder));
}

TEST(StudioExport, RefusesAMissingOrEmptyProject) {
  ExportFixture f;
  EXPECT_EQ(f.call("studio_export", "{\"projectId\":999,\"format\":\"srt\"}"),
            "err PROJECT_MISSING");
  EXPECT_EQ(f.call("studio_export", f.args("srt")), "err EXPORT_EMPTY");
  EXPECT_FALSE(present(f.folder));
}

TEST(StudioExport, WritesDespiteQaErrorsAndNeverReplaces) {
  ExportFixture f;
  f.transcribe();
  const std::string qa =
      f.call("studio_qa", "{\"projectId\":" + std::to_string(f.project_id) + "}");
  const size_t issues = count_of(qa, "\"span_id\"");
  ASSERT_GE(count_of(qa, "\"error\""), 1u) << qa;

  const std::string tail = "],\"lines\":2,\"issues\":" + std::to_string(issues) + "}";
  EXPECT_EQ(f.call("studio_export", f.args("srt", ",\"bilingual\":true")),
            "ok {\"files\":[\"" + f.folder + "/01_T.ja.srt\"" + tail);
  EXPECT_EQ(read_file(f.folder + "/01_T.ja.srt"), "1\n00:00:00,000 --> 00:00:01,000\nいち\n一\n\n");
  EXPECT_EQ(f.call("studio_export", f.args("srt", ",\"bilingual\":null")),
            "ok {\"files\":[\"" + f.folder + "/01_T.ja.2.srt\"" + tail);
  EXPECT_EQ(read_file(f.folder + "/01_T.ja.2.srt"), "1\n00:00:00,000 --> 00:00:01,000\nいち\n\n");
  EXPECT_EQ(read_file(f.folder + "/01_T.ja.srt"), "1\n00:00:00,000 --> 00:00:01,000\nいち\n一\n\n");
  EXPECT_EQ(f.call("studio_export", f.args("tsv")),
            "ok {\"files\":[\"" + f.folder + "/W.ja.tsv\"" + tail);
}

TEST(StudioExport, ReportsWhenEveryNameIsTaken) {
  ExportFixture f;
  f.transcribe();
  std::filesystem::create_directories(f.folder);
  for (int i = 0; i < studio::kExportNameAttempts; ++i)
    corvale::testing::write_file(studio::numbered_path(f.folder + "/01_T.ja.vtt", i), "");
  EXPECT_EQ(f.call("studio_export", f.args("vtt")),
            "err STORAGE_ERROR: filesystem: EXPORT_NAME_LIMIT");
}

}  // namespace
}  // namespace corvale::commands
