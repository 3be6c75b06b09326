// A scan of works that carry AppleDouble companions ("._01.mp3" beside the
// tracks and in "__MACOSX/", as macOS leaves them on foreign disks and in
// its archives): the companions hold another file's metadata and never
// become media, so each work lists only its real tracks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "catalog/tracks.h"
#include "scan/path_blob.h"
#include "scan/scanner.h"
#include "services/probe/desktop_scan_stages.h"
#include "services/probe/probe_pass.h"
#include "storage/statement.h"
#include "storage/storage.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::jobs {
namespace {

using corvale::testing::write_file;

TEST(AppleDoubleScan, WorksListOnlyTheirRealTracks) {
  corvale::testing::TempDir dir;
  const std::string lib = dir / "library";
  const std::string folder_work = lib + "/【CV:七海ことり】添い寝";
  const std::string code_work = lib + "/RJ01234567 耳かき";
  for (const std::string& work : {folder_work, code_work}) {
    for (const char* name : {"01 はじめ.mp3", "02 なか.mp3", "03 おわり.mp3"}) {
      write_file(work + "/" + name, std::string("audio ") + name);
      write_file(work + "/._" + name, "Mac OS X        companion");
      write_file(work + "/__MACOSX/._" + name, "Mac OS X        companion in the archive");
    }
    write_file(work + "/cover.jpg", "image");
    write_file(work + "/._cover.jpg", "Mac OS X        companion");
    write_file(work + "/__MACOSX/._cover.jpg", "Mac OS X        companion");
  }

  auto clock = std::make_shared<ManualClock>();
  const std::optional<storage::Storage> opened =
      testing::open_clocked_catalogue(dir / "catalog.sqlite", clock);
  ASSERT_TRUE(opened);
  const storage::Storage& catalogue = *opened;
  auto scanner = scan::new_scanner(catalogue, scan::ScanOptions{},
                                   testing::desktop_scan_stages(container_only_facts_reader()));
  ASSERT_TRUE(scanner.ok());
  auto handle = scanner->start(lib);
  ASSERT_TRUE(handle.ok());
  auto done = handle->wait();
  ASSERT_TRUE(done.ok()) << scan::to_string(done.error());

  auto lease = storage::lease_read_connection(catalogue.read_pool(), "tests::apple_double");
  ASSERT_TRUE(lease.ok());
  sqlite3* db = lease->connection();

  // No companion is in the catalogue as media.
  auto paths = storage::Statement::prepare(db, "SELECT relative_path FROM file_entry");
  ASSERT_TRUE(paths.ok());
  size_t files = 0;
  while (*paths->step()) {
    auto path = scan::decode_path_blob(paths->column_text(0));
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(path->find("._"), std::string::npos) << *path;
    EXPECT_EQ(path->find("__MACOSX"), std::string::npos) << *path;
    ++files;
  }
  EXPECT_EQ(files, 8u);

  // Both works list their three tracks, in order.
  auto works = storage::Statement::prepare(db, "SELECT id FROM work ORDER BY id");
  ASSERT_TRUE(works.ok());
  std::vector<int64_t> ids;
  while (*works->step()) ids.push_back(sqlite3_column_int64(works->get(), 0));
  ASSERT_EQ(ids.size(), 2u);
  for (int64_t work : ids) {
    SCOPED_TRACE(work);
    auto tracks = catalog::list_track_rows(db, work, std::nullopt, 100);
    ASSERT_TRUE(tracks.ok());
    std::vector<std::optional<int64_t>> numbers;
    for (const records::MediaRow& t : *tracks) numbers.push_back(t.track_number);
    EXPECT_EQ(numbers, (std::vector<std::optional<int64_t>>{1, 2, 3}));
  }
}

}  // namespace
}  // namespace corvale::jobs
