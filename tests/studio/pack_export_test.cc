// Saving a subtitle pack into a folder: free names, the temporary file and
// what a failure leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "base/clock.h"
#include "studio/pack_export.h"
#include "support/files.h"
#include "support/storage_errors.h"
#include "support/temp_dir.h"

namespace corvale::studio {
namespace {

using corvale::testing::present;
using corvale::testing::names_in;
using corvale::testing::TempDir;

// The smallest pack these tests need: one line with source and machine text. They look at the
// folder and the errors, not at the lines inside the archive.
PackInput sample_input() {
  PackInput in;
  StudioLine l;
  l.span_id = 1;
  l.media_id = 1;
  l.track = "T";
  l.source = "一";
  l.machine = "one";
  in.lines = {l};
  in.language = "en";
  in.work_title = "W";
  in.rights = "own_work";
  return in;
}

TEST(ExportSubtitlePack, CreatesTheFolderAndNeverReplaces) {
  TempDir dir;
  ManualClock clock;
  // Neither a nor a/b exists yet, so the export has to create both levels.
  const std::string folder = dir / "a/b";
  EXPECT_EQ(export_subtitle_pack(folder, "X.zip", sample_input(), clock).value(), folder + "/X.zip");
  // A taken name gets a number before the extension, starting at 2. The existing archive is left
  // as it is.
  EXPECT_EQ(export_subtitle_pack(folder, "X.zip", sample_input(), clock).value(),
            folder + "/X.2.zip");
  EXPECT_EQ(export_subtitle_pack(folder, "X.zip", sample_input(), clock).value(),
            folder + "/X.3.zip");
  // The exact list also shows that no temporary file is left after a success.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"X.2.zip", "X.3.zip", "X.zip"}));
  // rfind with position 0 is a test for the beginning: a ZIP archive with entries starts with this
  // signature.
  EXPECT_EQ(corvale::testing::read_file(folder + "/X.zip").rfind("PK\x03\x04", 0), 0u);
}

TEST(ExportSubtitlePack, AFailureLeavesNoPartFile) {
  TempDir dir;
  ManualClock clock;
  struct Case {
    const char* what;
    bool fail_write;
    bool fail_flush;
  };
  // Each round breaks one step and leaves the other hook at its default, so the error can be
  // traced to that step.
  for (const Case c : {Case{"write", true, false}, Case{"flush", false, true}}) {
    PackExportOptions options;
    // The hooks return an errno value, not -1, and that value must arrive unchanged in the Io
    // error.
    if (c.fail_write) options.writer.write = [](int, std::string_view) { return EIO; };
    if (c.fail_flush) options.writer.flush = [](int) { return EIO; };
    auto saved = export_subtitle_pack(dir.path(), "X.zip", sample_input(), clock, options);
    ASSERT_FALSE(saved.ok()) << c.what;
    const auto* io = saved.error().get_if<storage::Io>();
    ASSERT_NE(io, nullptr) << c.what;
    EXPECT_EQ(io->errno_value, EIO) << c.what;
    // Neither the temporary file nor a half-written X.zip may remain.
    EXPECT_TRUE(names_in(dir.path()).empty()) << c.what;
  }
}

TEST(ExportSubtitlePack, TemporaryNames) {
  TempDir dir;
  ManualClock clock;
  for (int i = 0; i < 200; ++i) {
    const std::string letters = random_temp_letters();
    ASSERT_EQ(letters.size(), 6u);
    // The cast is needed because isalnum is undefined for negative char values.
    for (char ch : letters) ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << letters;
  }

  // Every name drawn is taken by a part file that a live writer holds (so
  // the clean-up at the start passes over it): the step gives up after
  // 65,536 draws.
  corvale::testing::write_file(dir / ".quillory-subtitle-AAAAAA.part", "");
  // A flock lock belongs to the open file description, so the export's own open of this file
  // conflicts with it even within one process. The descriptor has to stay open until the clean-up
  // step below.
  const int held = ::open((dir / ".quillory-subtitle-AAAAAA.part").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  PackExportOptions options;
  int draws = 0;
  // The same letters come back on each draw, and the counter shows when the export stops trying.
  options.temp_letters = [&draws] {
    ++draws;
    return std::string("AAAAAA");
  };
  auto saved = export_subtitle_pack(dir.path(), "X.zip", sample_input(), clock, options);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(storage::to_string(saved.error()), "filesystem: too many temporary files exist");
  EXPECT_EQ(draws, kPackTempAttempts);

  // A free name after a taken one is used, and moved away afterwards.
  draws = 0;
  // The first draw hits the held file and the second is free. X.zip is still free too, because the
  // run before failed.
  options.temp_letters = [&draws] { return std::string(draws++ == 0 ? "AAAAAA" : "BBBBBB"); };
  EXPECT_EQ(export_subtitle_pack(dir.path(), "X.zip", sample_input(), clock, options).value(),
            dir / "X.zip");
  // The held file is untouched, and the BBBBBB file is gone because it became X.zip.
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{".quillory-subtitle-AAAAAA.part", "X.zip"}));

  // Once nobody holds it, the next run removes it.
  ::close(held);
  options.temp_letters = {};
  EXPECT_EQ(export_subtitle_pack(dir.path(), "X.zip", sample_input(), clock, options).value(),
            dir / "X.2.zip");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"X.2.zip", "X.zip"}));
}

TEST(ExportSubtitlePack, ADestinationWithoutAFolderIsRefused) {
  ManualClock clock;
  auto saved = export_subtitle_pack("", "X.zip", sample_input(), clock);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(corvale::testing::storage_error_text(saved.error()), "EXPORT_FOLDER_REQUIRED");
}

TEST(ExportSubtitlePack, AFolderThatCannotBeMadeIsTheIoError) {
  TempDir dir;
  ManualClock clock;
  // A plain file stands where a parent folder is needed, so the folder cannot be created.
  corvale::testing::write_file(dir / "file", "");
  auto saved = export_subtitle_pack(dir / "file/sub", "X.zip", sample_input(), clock);
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().get_if<storage::Io>(), nullptr);
  EXPECT_FALSE(present(dir / "file/sub"));
}

}  // namespace
}  // namespace corvale::studio
