// studio_import_tsv through the dispatcher, with a fake file picker: the
// picker first, then the file's size, encoding and header, then the
// project; the answer is [imported, skipped].
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "fake_picker.h"
#include "studio_commands_fixture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::commands {
namespace {

using corvale::testing::TempDir;
using testing::FakePicker;
using testing::StudioCommands;

// Members are initialised in declaration order, after the base: `picker` needs the base's
// `objects`, while the track and the project need `work_id`. Moving `work_id` below them would
// hand them an unset id.
struct ImportFixture : StudioCommands {
  TempDir files;
  // Registered under the DialogProvider interface, while the fixture keeps the concrete pointer so
  // a test can set the answer and inspect the last request.
  std::shared_ptr<FakePicker> picker = [this] {
    auto p = std::make_shared<FakePicker>();
    objects->manage<DialogProvider>(p);
    return p;
  }();
  int64_t work_id = work("W");
  studio::testing::Track track_ids = transcribed(work_id, "T", 2);
  int64_t project_id = project(work_id, "en", 77);

  // An id of 0 selects the fixture's own project, so this helper cannot send a literal 0.
  std::string args(int64_t id = 0) {
    return "{\"projectId\":" + std::to_string(id ? id : project_id) + "}";
  }
  // Picks a file holding `bytes`.
  void pick(const std::string& bytes) {
    const std::string path = files / "edits.tsv";
    corvale::testing::write_file(path, bytes);
    picker->choose(path);
  }
  int64_t first_span() { return value("SELECT min(id) FROM analysis_span"); }
};

TEST(StudioImportTsv, AsksForOneTsvFileFirst) {
  ImportFixture f;
  f.picker->answer = DialogSelection{};  // cancelled
  // Project 424242 does not exist, yet the answer is null: a cancelled dialog ends the command
  // before the project is looked up.
  EXPECT_EQ(f.call("studio_import_tsv", f.args(424242)), "ok null");
  ASSERT_TRUE(f.picker->last);
  EXPECT_EQ(f.picker->last->kind, DialogKind::Files);
  EXPECT_FALSE(f.picker->last->multiple);
  EXPECT_EQ(f.picker->last->filters, (std::vector<DialogFilter>{{"TSV", {"tsv", "txt"}}}));

  // An empty optional is not the same as the empty selection above: cancelling is a normal null
  // answer, this one is an error.
  f.picker->answer.reset();  // the picker ends without an answer
  EXPECT_EQ(f.call("studio_import_tsv", f.args()), "err DIALOG_CLOSED");
}

TEST(StudioImportTsv, FileCodesComeBeforeTheProject) {
  ImportFixture f;
  // Two continuation bytes without a lead byte are not valid UTF-8. Each later pick repairs the
  // fault before it, so the next check in line is the one that answers.
  f.pick("\x80\x81");
  EXPECT_EQ(f.call("studio_import_tsv", f.args(424242)), "err TSV_ENCODING");
  f.pick("source\tnote\n");
  EXPECT_EQ(f.call("studio_import_tsv", f.args(424242)), "err TSV_NO_ID");
  f.pick("id\ttranslation\n1\tx\n");
  EXPECT_EQ(f.call("studio_import_tsv", f.args(424242)), "err PROJECT_MISSING");

  f.picker->choose(f.files / "missing.tsv");
  const std::string missing = f.call("studio_import_tsv", f.args());
  EXPECT_TRUE(missing.starts_with("err STORAGE_ERROR: filesystem: ")) << missing;

  // 64 MiB is read; one byte more is refused before anything is parsed.
  const std::string big = f.files / "big.tsv";
  corvale::testing::write_file(big, "");
  // Growing an empty file with truncate fills it with NUL bytes without writing them out. The size
  // is 67108864 + 1 bytes.
  ASSERT_EQ(truncate(big.c_str(), (off_t{64} << 20) + 1), 0);
  f.picker->choose(big);
  EXPECT_EQ(f.call("studio_import_tsv", f.args(424242)), "err TSV_TOO_LARGE");
  // At exactly 67108864 bytes the answer changes from the size code to the content code, which
  // shows that the limit itself is still accepted.
  ASSERT_EQ(truncate(big.c_str(), off_t{64} << 20), 0);
  EXPECT_EQ(f.call("studio_import_tsv", f.args(424242)), "err TSV_ENCODING");  // NUL bytes
}

TEST(StudioImportTsv, AnswersImportedAndSkipped) {
  ImportFixture f;
  const int64_t s = f.first_span();
  // The byte order mark must not become part of the first column's name, or the header would fail
  // with TSV_NO_ID. The three rows are a full edit, an empty translation and an unknown span; the
  // answer adds up to two, so one of them is in neither count.
  f.pick("\xEF\xBB\xBFid\ttranslation\tnote\n" + std::to_string(s) + "\tHello\tn\n" +
         std::to_string(s + 1) + "\t\n424242\tx\n");
  EXPECT_EQ(f.call("studio_import_tsv", f.args()), "ok [1,1]");
  EXPECT_EQ(f.value("SELECT count(*) FROM subtitle_edit WHERE span_id=" + std::to_string(s) +
                    " AND text='Hello' AND note='n'"),
            1);
  // This test never sets the clock, so the expected 5000 depends on the inherited fixture.
  EXPECT_EQ(f.value("SELECT updated_ms FROM subtitle_project WHERE id=" +
                    std::to_string(f.project_id)),
            5000);
}

}  // namespace
}  // namespace corvale::commands
