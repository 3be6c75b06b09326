// studio_pack through the dispatcher with a fake folder picker: the dialog
// first, then the refusals in their order, the pack's name and the file.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/roots/root_dialogs.h"
#include "studio/pack_reader.h"
#include "studio_commands_fixture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::commands {
namespace {

using corvale::testing::present;
using corvale::testing::TempDir;
using testing::StudioCommands;

class FakeFolderPicker final : public DialogProvider {
 public:
  std::optional<DialogSelection> answer;
  std::optional<DialogRequest> last;
  void show(DialogRequest request, DialogReply reply) override {
    last = std::move(request);
    if (answer) reply.answer(*answer);
  }
};

struct PackFixture : StudioCommands {
  TempDir out;
  std::string folder = out / "packs";
  std::shared_ptr<FakeFolderPicker> picker = [this] {
    auto p = std::make_shared<FakeFolderPicker>();
    objects->manage<DialogProvider>(p);
    p->answer = DialogSelection{{DialogEntry{folder, "file://" + folder}}};
    return p;
  }();
  int64_t work_id = work("夏の夜", std::string("RJ01234567"));
  int64_t project_id = project(work_id, "en");
  int64_t run_id = run(track(work_id, "T").file);

  PackFixture() { credit(work_id, "Aoi"); }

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
  f.picker->answer = DialogSelection{};  // cancelled
  EXPECT_EQ(f.pack(999), "ok null");
  ASSERT_TRUE(f.picker->last);
  EXPECT_EQ(f.picker->last->title, "Subtitle pack");
  EXPECT_EQ(f.picker->last->kind, DialogKind::Folders);
  f.picker->answer.reset();
  EXPECT_EQ(f.pack(f.project_id), "err channel closed");
  EXPECT_EQ(f.call("studio_pack", "{}").rfind("err ", 0), 0u);
  EXPECT_FALSE(present(f.folder));
}

TEST(StudioPack, RefusalsInOrder) {
  PackFixture f;
  EXPECT_EQ(f.pack(999), "err PROJECT_MISSING");
  f.add_line(0, false);
  EXPECT_EQ(f.pack(f.project_id), "err RIGHTS_PERSONAL");  // despite the QA error
  f.rights("licensed");
  EXPECT_EQ(f.pack(f.project_id), "err QA_ERRORS");
  f.rights("own_work");
  EXPECT_EQ(f.pack(f.project_id), "err QA_ERRORS");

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
  EXPECT_EQ(f.pack(f.project_id), "ok \"" + f.folder + "/RJ01234567_en_subtitles.zip\"");
  EXPECT_EQ(f.pack(f.project_id), "ok \"" + f.folder + "/RJ01234567_en_subtitles.2.zip\"");

  auto read = studio::read_subtitle_pack(f.folder + "/RJ01234567_en_subtitles.zip");
  ASSERT_TRUE(read.ok()) << storage::to_string(read.error());
  const records::PackManifest& m = read->manifest;
  EXPECT_EQ(m.work_title, "夏の夜");
  EXPECT_EQ(m.code, "RJ01234567");
  EXPECT_EQ(m.voice_actors, (std::vector<std::string>{"Aoi"}));
  EXPECT_EQ(m.rights, "licensed");
  EXPECT_EQ(m.licensor, "L");
  EXPECT_EQ(m.created_ms, f.clock->now_ms());
  EXPECT_EQ(m.lines, 2u);
  ASSERT_EQ(m.tracks.size(), 1u);
  EXPECT_EQ(m.tracks[0].file, "f" + std::to_string(f.value("SELECT min(id) FROM media_item")));
  EXPECT_EQ(m.tracks[0].byte_size, 1);
  EXPECT_EQ(read->entries.count("tracks/01_T.en.srt"), 1u);

  // Without a code the cleaned title names the pack.
  f.exec("UPDATE work SET rj_code=NULL WHERE id=" + std::to_string(f.work_id));
  EXPECT_EQ(f.pack(f.project_id), "ok \"" + f.folder + "/夏の夜_en_subtitles.zip\"");
}

}  // namespace
}  // namespace corvale::commands
