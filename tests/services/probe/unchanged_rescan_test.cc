// An unchanged rescan with the desktop's scan stages (folder works and the
// probe passes) must leave the catalogue as it was: every row of every
// table, apart from the marks a rescan exists to move. A probe that keeps
// failing on some files must not add rows on each rescan (product
// candidates, jobs, receipts).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "scan/scanner.h"
#include "services/probe/desktop_scan_stages.h"
#include "services/probe/probe_pass.h"
#include "storage/statement.h"
#include "storage/storage.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace corvale::jobs {
namespace {
using services::set_probe_scan_stages;

using corvale::testing::write_file;

std::string value_text(sqlite3_stmt* st, int c) {
  switch (sqlite3_column_type(st, c)) {
    case SQLITE_NULL: return "null";
    case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(st, c));
    case SQLITE_FLOAT: return std::to_string(sqlite3_column_double(st, c));
    default:
      return "'" +
             std::string(static_cast<const char*>(sqlite3_column_blob(st, c)),
                         static_cast<size_t>(sqlite3_column_bytes(st, c))) +
             "'";
  }
}

// The columns an unchanged rescan moves by design: the scan epoch of the
// root and of every file it saw.
bool moved_by_a_rescan(const std::string& table, const std::string& column) {
  return (table == "library_root" && column == "last_scan_epoch") ||
         (table == "file_entry" && column == "scan_epoch");
}

// Every row of every table of the catalogue, one line a row, sorted.
std::vector<std::string> dump(const storage::Storage& catalogue) {
  std::vector<std::string> lines;
  auto lease = storage::lease_read_connection(catalogue.read_pool(), "tests::dump");
  EXPECT_TRUE(lease.ok());
  if (!lease.ok()) return lines;
  sqlite3* db = lease->connection();
  std::vector<std::string> tables;
  {
    auto st = storage::Statement::prepare(
        db,
        "SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite_%' "
        "AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name");
    EXPECT_TRUE(st.ok());
    while (*st->step()) tables.emplace_back(st->column_text(0));
  }
  for (const std::string& table : tables) {
    auto st = storage::Statement::prepare(db, "SELECT * FROM \"" + table + "\"");
    EXPECT_TRUE(st.ok()) << table;
    if (!st.ok()) continue;
    while (*st->step()) {
      std::string line = table;
      for (int c = 0; c < sqlite3_column_count(st->get()); ++c) {
        const std::string column = sqlite3_column_name(st->get(), c);
        if (moved_by_a_rescan(table, column)) continue;
        line += "|" + column + "=" + value_text(st->get(), c);
      }
      lines.push_back(std::move(line));
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A first scan and three unchanged rescans of one small library, ten
// minutes apart, with `reader` as the probe's facts reader.
void expect_rescans_change_nothing(const MediaFactsReader& reader) {
  corvale::testing::TempDir dir;
  const std::string lib = dir / "library";
  for (int i = 1; i <= 4; ++i)
    write_file(lib + "/RJ01234567/0" + std::to_string(i) + " track.mp3",
               "audio " + std::to_string(i));
  write_file(lib + "/RJ01234567/cover.jpg", "image");
  write_file(lib + "/RJ01234567/mp3/01.mp3", "copy");
  write_file(lib + "/[Circle] RJ07654321 RJ01111111/01.wav", "two codes");
  write_file(lib + "/loose/notes and voice.ogg", "no code");
  write_file(lib + "/loose/broken.flac", "the probe fails here");
  write_file(lib + "/loose/noext", "no extension");
  corvale::testing::make_zip(lib + "/RJ02222222.zip", {{"01.mp3", "zipped"}, {"c.png", "img"}});

  auto clock = std::make_shared<ManualClock>();
  const std::optional<storage::Storage> opened =
      testing::open_clocked_catalogue(dir / "catalog.sqlite", clock);
  ASSERT_TRUE(opened);
  const storage::Storage& catalogue = *opened;
  auto scanner =
      scan::new_scanner(catalogue, scan::ScanOptions{}, testing::desktop_scan_stages(reader));
  ASSERT_TRUE(scanner.ok());
  auto scan_once = [&] {
    auto handle = scanner->start(lib);
    ASSERT_TRUE(handle.ok());
    auto done = handle->wait();
    ASSERT_TRUE(done.ok()) << scan::to_string(done.error());
  };

  scan_once();
  const std::vector<std::string> first = dump(catalogue);
  // The stages ran: probe jobs, a folder work and the candidates of the
  // codes in the paths are there to be repeated if a rescan did them again.
  auto count = [&](std::string_view table) {
    return std::count_if(first.begin(), first.end(), [&](const std::string& l) {
      return l.starts_with(std::string(table) + "|");
    });
  };
  EXPECT_GE(count("job"), 10);
  EXPECT_GE(count("product_candidate"), 3);
  for (int round = 1; round <= 3; ++round) {
    clock->advance(std::chrono::minutes(10));
    scan_once();
    const std::vector<std::string> again = dump(catalogue);
    std::vector<std::string> gone, added;
    std::set_difference(first.begin(), first.end(), again.begin(), again.end(),
                        std::back_inserter(gone));
    std::set_difference(again.begin(), again.end(), first.begin(), first.end(),
                        std::back_inserter(added));
    std::string diff;
    for (const std::string& l : gone) diff += "- " + l + "\n";
    for (const std::string& l : added) diff += "+ " + l + "\n";
    EXPECT_EQ(diff, "") << "rescan " << round;
  }
}

// The desktop's reader (the container from the name) with one file it
// cannot read, and a probe that fails on every file.
TEST(UnchangedRescan, LeavesEveryRowAsItWas) {
  const MediaFactsReader containers = container_only_facts_reader();
  expect_rescans_change_nothing(
      [containers](const std::string& path,
                   std::string_view kind) -> Result<MediaFacts, std::string> {
        if (path.ends_with("broken.flac")) return Err{std::string("unreadable stream")};
        return containers(path, kind);
      });
}

TEST(UnchangedRescan, AProbeThatAlwaysFailsAddsNothing) {
  expect_rescans_change_nothing(
      [](const std::string&, std::string_view) -> Result<MediaFacts, std::string> {
        return Err{std::string("unreadable stream")};
      });
}

}  // namespace
}  // namespace corvale::jobs
