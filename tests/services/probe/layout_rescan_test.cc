// A folder layout over a library the desktop's scan stages made, kept
// through starts and rescans, then undone: what the user sees (the works
// with their titles and circles, the credits, the tags, the media items)
// must not change at any step, a rescan must add no file while the layout
// stands, and the undo must give back the tree as it was. The library has
// the three shapes whose derived facts come from names a layout rewrites:
// a code work with its circle in its folder name, a folder work whose
// readme credits people and whose folder name carries genre words and a
// voice actor (sharing its folder with another work's file, so that both
// move file by file), and an archive the scan unpacked.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "catalog/folder_works_reconcile.h"
#include "catalog/works_list.h"
#include "organize/analyze/run.h"
#include "organize/layout/layout_plan.h"
#include "organize/layout_run/layout_run.h"
#include "scan/scanner.h"
#include "services/probe/desktop_scan_stages.h"
#include "services/probe/probe_pass.h"
#include "storage/statement.h"
#include "storage/storage.h"
#include "support/await_task.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace corvale::jobs {
namespace {

namespace fs = std::filesystem;
using corvale::testing::await_on_runtime;
using corvale::testing::write_file;
using Rows = std::vector<std::string>;

Rows rows_of(const storage::Storage& catalogue, const std::string& sql) {
  Rows out;
  auto lease = storage::lease_read_connection(catalogue.read_pool(), "tests::rows");
  EXPECT_TRUE(lease.ok());
  if (!lease.ok()) return out;
  auto st = storage::Statement::prepare(lease->connection(), sql);
  EXPECT_TRUE(st.ok()) << sql;
  if (!st.ok()) return out;
  while (*st->step()) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(st->get()); ++c) {
      if (c) row += "|";
      const unsigned char* text = sqlite3_column_text(st->get(), c);
      row += text ? reinterpret_cast<const char*>(text) : "<null>";
    }
    out.push_back(std::move(row));
  }
  return out;
}

// What the user sees of the library, paths aside.
struct Seen {
  Rows works, shown, credits, tags, media;
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::string describe(const Seen& s) {
  std::string out;
  for (const auto& [name, rows] : std::vector<std::pair<std::string, const Rows*>>{
           {"works", &s.works}, {"shown", &s.shown}, {"credits", &s.credits}, {"tags", &s.tags},
           {"media", &s.media}})
    for (const std::string& r : *rows) out += name + ": " + r + "\n";
  return out;
}

Seen seen(const storage::Storage& catalogue) {
  Seen s;
  s.works = rows_of(catalogue,
                    "SELECT w.id,w.title,coalesce(o.name,'') FROM work w LEFT JOIN organization o ON "
                    "o.id=w.organization_id ORDER BY w.id");
  s.credits = rows_of(catalogue,
                      "SELECT wc.work_id,c.name,wc.role FROM work_credit wc JOIN contributor c ON "
                      "c.id=wc.contributor_id ORDER BY 1,2,3");
  s.tags = rows_of(catalogue,
                   "SELECT mt.media_id,t.display_name,mt.accepted FROM manual_tag mt JOIN tag t ON "
                   "t.id=mt.tag_id ORDER BY 1,2");
  s.media = rows_of(catalogue, "SELECT id,coalesce(work_id,0),kind,role FROM media_item ORDER BY id");
  auto page = catalog::list_works_db(catalogue, {}, 0, 50, catalog::media_filter_sql_builder({}));
  EXPECT_TRUE(page.ok());
  if (page.ok())
    for (const records::WorkRow& row : page->items)
      s.shown.push_back(std::to_string(row.id) + "|" + row.title + "|" + row.circle.value_or(""));
  std::sort(s.shown.begin(), s.shown.end());
  return s;
}

std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) out[fs::relative(it->path(), root).string()] = std::to_string(it->file_size());
  return out;
}

std::string tree_text(const std::map<std::string, std::string>& t) {
  std::string out;
  for (const auto& [rel, size] : t) out += rel + " (" + size + ")\n";
  return out;
}

TEST(LayoutRescan, DerivedFactsStayThroughStartsRescansAndTheUndo) {
  corvale::testing::TempDir dir;
  const std::string lib = dir / "library";
  // A code work: its circle comes from the bracket of its folder name.
  for (int i = 1; i <= 2; ++i)
    write_file(lib + "/[月灯りレコード] RJ01234567 幼なじみの膝枕/0" + std::to_string(i) + " track.mp3",
               "code work track " + std::to_string(i));
  write_file(lib + "/[月灯りレコード] RJ01234567 幼なじみの膝枕/cover.jpg", "cover");
  // A folder work: genre words and a voice actor in its name, credits in
  // its readme.
  const std::string folder = lib + "/【耳かき・KU100】添い寝の夜【CV:七海ことり】";
  write_file(folder + "/01 はじめに.mp3", "folder work track 1");
  write_file(folder + "/02 耳かき.mp3", "folder work track 2");
  write_file(folder + "/readme.txt", "イラスト：山田花子\nシナリオ：佐藤一郎\n");
  // Another work's file in the same folder: both works move file by file.
  write_file(folder + "/RJ09999999 特典.mp3", "another work's track");
  // An archive the scan unpacks beside itself.
  corvale::testing::make_zip(lib + "/RJ02222222.zip", {{"01.mp3", "zipped track"}, {"c.png", "img"}});

  auto clock = std::make_shared<ManualClock>();
  const std::optional<storage::Storage> opened = testing::open_clocked_catalogue(dir / "catalog.sqlite", clock);
  ASSERT_TRUE(opened.has_value());
  const storage::Storage& catalogue = *opened;
  scan::ScanStages stages = testing::desktop_scan_stages(container_only_facts_reader());
  auto scanner = scan::new_scanner(catalogue, scan::ScanOptions{}, std::move(stages));
  ASSERT_TRUE(scanner.ok());
  organize::layout::RunOptions run;
  run.marker_folder = fs::path(dir.path()) / "data" / "layout-journal";
  fs::create_directories(run.marker_folder.parent_path());
  auto analyse = [&] {
    auto summary = await_on_runtime(organize::analyze::analyze(catalogue, std::nullopt, false));
    ASSERT_TRUE(summary.ok()) << storage::to_string(summary.error());
  };
  // A rescan and what follows it: the folder works, the root's analysis.
  auto rescan = [&] {
    clock->advance(std::chrono::minutes(10));
    auto handle = scanner->start(lib);
    ASSERT_TRUE(handle.ok());
    auto done = handle->wait();
    ASSERT_TRUE(done.ok()) << scan::to_string(done.error());
    analyse();
  };
  // A start of the program: layout recovery, the folder works, the analysis.
  auto restart = [&] {
    auto recovered = await_on_runtime(organize::layout::recover_layout_runs(catalogue, run));
    ASSERT_TRUE(recovered.ok()) << storage::to_string(recovered.error());
    auto report = catalog::folder_works::reconcile(catalogue, std::nullopt);
    ASSERT_TRUE(report.ok()) << storage::to_string(report.error());
    analyse();
  };

  rescan();
  const Seen before = seen(catalogue);
  const auto original_tree = tree(lib);
  // The fixture gives what it is meant to: a circle, readme credits, tags.
  ASSERT_NE(describe(before).find("月灯りレコード"), std::string::npos) << describe(before);
  ASSERT_NE(describe(before).find("山田花子"), std::string::npos) << describe(before);
  ASSERT_NE(before.tags, Rows{}) << describe(before);
  ASSERT_TRUE(original_tree.count("RJ02222222/01.mp3")) << tree_text(original_tree);

  std::vector<int64_t> ids;
  for (const std::string& w : rows_of(catalogue, "SELECT id FROM work ORDER BY id")) ids.push_back(std::stoll(w));
  for (const std::string& tpl : {std::string("{circle}/{code} {title}"), std::string("{cv}/{circle} - {title}")}) {
    SCOPED_TRACE(tpl);
    auto plan = await_on_runtime(organize::layout::plan_layout(catalogue, ids, tpl));
    ASSERT_TRUE(plan.ok()) << storage::to_string(plan.error());
    ASSERT_FALSE(plan->moves.empty());
    auto applied = await_on_runtime(organize::layout::apply(catalogue, plan->batch_id, run));
    ASSERT_TRUE(applied.ok()) << storage::to_string(applied.error());
    ASSERT_EQ(applied->state, "done");
    const auto applied_tree = tree(lib);
    ASSERT_NE(applied_tree, original_tree);

    EXPECT_EQ(seen(catalogue), before) << "applied\n" << describe(seen(catalogue));
    restart();
    EXPECT_EQ(seen(catalogue), before) << "restarted\n" << describe(seen(catalogue));
    rescan();
    EXPECT_EQ(seen(catalogue), before) << "rescanned\n" << describe(seen(catalogue));
    EXPECT_EQ(tree(lib), applied_tree) << "rescanned\n" << tree_text(tree(lib));
    restart();
    EXPECT_EQ(seen(catalogue), before) << "restarted again\n" << describe(seen(catalogue));

    auto undone = await_on_runtime(organize::layout::undo(catalogue, plan->batch_id, run));
    ASSERT_TRUE(undone.ok()) << storage::to_string(undone.error());
    EXPECT_EQ(undone->state, "undone");
    restart();
    EXPECT_EQ(seen(catalogue), before) << "undone\n" << describe(seen(catalogue));
    EXPECT_EQ(tree(lib), original_tree) << "undone\n" << tree_text(tree(lib));
    rescan();
    EXPECT_EQ(seen(catalogue), before) << "undone and rescanned\n" << describe(seen(catalogue));
  }
}

}  // namespace
}  // namespace corvale::jobs
