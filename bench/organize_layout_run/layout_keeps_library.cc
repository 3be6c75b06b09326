// What a folder layout changes of what the user sees, on a generated
// library scanned with the desktop's scan stages: a first scan with the
// organizer's analysis and auto tagging, then for each template apply,
// start, rescan, start, undo, start; after each step the counts of works
// whose circle or shown title changed, of works whose credits or files
// whose tags or performer credits changed, against the first scan, and of
// files added on disk, with the undo's ops left done or skipped and the
// files not back where they were.
//
//   layout_keeps_library [WORKS] [DIR]   (default 260 works, a fresh temporary folder)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <zip.h>

#include <cstring>

#include "base/clock.h"
#include "catalog/folder_works_reconcile.h"
#include "catalog/works_list.h"
#include "catalog_ext/tasks.h"
#include "organize/analyze/run.h"
#include "organize/layout/layout_plan.h"
#include "organize/layout_run/layout_run.h"
#include "runtime/runtime.h"
#include "scan/scanner.h"
#include "services/probe/probe_pass.h"
#include "storage/statement.h"
#include "storage/storage.h"

namespace fs = std::filesystem;
using namespace corvale;

namespace {

// Runs a coroutine on the runtime's task executor and blocks the calling thread until its value
// arrives through the promise. This lets main call the asynchronous steps one after another, each
// finished before the next begins.
template <class T>
T wait(asio::awaitable<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  // The task and the promise are passed as parameters because a coroutine keeps its parameters in
  // its own frame. Captures would belong to the lambda object instead and would be lost if that
  // object went away first.
  auto body = [](asio::awaitable<T> t, std::shared_ptr<std::promise<T>> p) -> asio::awaitable<void> {
    p->set_value(co_await std::move(t));
  };
  asio::co_spawn(runtime::task_executor(), body(std::move(task), promise), asio::detached);
  return future.get();
}

// Creates missing parent folders, so callers can name nested paths directly. An existing file is
// replaced. The stream is a temporary, so the file is closed before the function returns.
void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Unlike write, this does not create the parent folder. In generate the first archive is work 3,
// and works 0 to 2 have created the library folder by then.
void write_zip(const fs::path& p, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) std::abort();
  for (const auto& [name, data] : entries) {
    // The last argument of zip_source_buffer, 1, hands the buffer to libzip, which releases it
    // with free. It must therefore be a malloc block of its own, not the string's storage. The
    // extra byte keeps the request above zero for an empty entry.
    auto* copy = static_cast<char*>(std::malloc(data.size() + 1));
    std::memcpy(copy, data.data(), data.size());
    zip_source_t* src = zip_source_buffer(z, copy, data.size(), 1);
    zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  }
  // libzip writes the archive here; until this call the entries are only queued, so their buffers
  // have to stay valid up to this point.
  zip_close(z);
}

// Six shapes, in turn: a code work with its circle and voice actor in its
// folder name and a readme beside its tracks; a code work in a folder of its
// own; a folder work with genre words and a voice actor in its name and a
// readme crediting a writer; a work in a ZIP archive the scan unpacks; code
// works sharing their circle's folder; a code work's file at the top of the
// root (the last two moved file by file).
void generate(const fs::path& lib, int works) {
  const char* circles[] = {"月灯りレコード", "ひだまり工房", "Silent Lab", "夜更かし堂"};
  const char* actors[] = {"七海ことり", "秋月葵", "春野ゆず", "夏目りん", "冬坂しずく"};
  for (int i = 0; i < works; ++i) {
    // Adding the index to 1100000 keeps the number at seven digits and distinct for each work:
    // work 3 becomes RJ01100003.
    const std::string code = "RJ0" + std::to_string(1100000 + i);
    const std::string circle = circles[i % 4];
    const std::string actor = actors[i % 5];
    const std::string title = "癒やしの時間その" + std::to_string(i);
    // The work's index goes into the bytes as well as the names, so no two generated tracks have
    // the same content. The bytes are plain text, not audio.
    const std::string track = "track of work " + std::to_string(i);
    // With the default 260 works, shapes 0 and 1 get 44 works each and the other four get 43.
    switch (i % 6) {
      case 0: {
        const fs::path w = lib / ("[" + circle + "] " + code + " " + title + "【CV:" + actor + "】");
        write(w / "01 本編.mp3", track + " 1");
        write(w / "02 おやすみ.mp3", track + " 2");
        write(w / "cover.jpg", "cover " + std::to_string(i));
        // Here i is a multiple of 6, which shares no factor with 7, so the illustrators still run
        // through all seven names: works 0, 6, 12 and 18 get 0, 6, 5 and 4.
        write(w / "readme.txt", "イラスト：絵師" + std::to_string(i % 7) + "\n");
        break;
      }
      case 1: {
        const fs::path w = lib / (code + " " + title);
        write(w / "01.mp3", track + " 1");
        write(w / "02.mp3", track + " 2");
        break;
      }
      case 2: {
        const fs::path w = lib / ("【耳かき・KU100】" + title + "【CV:" + actor + "】");
        write(w / "01 はじめに.mp3", track + " 1");
        write(w / "02 耳かき.mp3", track + " 2");
        write(w / "readme.txt", "シナリオ：作家" + std::to_string(i % 5) + "\n");
        break;
      }
      case 3:
        write_zip(lib / (code + ".zip"), {{"01.mp3", track + " 1"}, {"02.mp3", track + " 2"}, {"cover.png", "c"}});
        break;
      // The folder name depends on the circle alone, which is what makes works share it. Works 4,
      // 10, 16 and 22 give i % 4 = 0, 2, 0 and 2, so this shape fills two folders, and works 4 and
      // 16 land in the same one.
      case 4: {
        // Two works' files in one folder of their circle: moved file by file.
        const fs::path w = lib / ("[" + circle + "] 作品集");
        write(w / (code + " 01 本編.mp3"), track + " 1");
        write(w / (code + " 02 おまけ.mp3"), track + " 2");
        break;
      }
      default:
        // Files at the top of the root: moved file by file.
        write(lib / (code + " " + title + ".mp3"), track);
    }
  }
}

// Runs a query and maps its first column to its second, both read as text. The first column must
// not be NULL and should be unique, as a later row replaces an earlier one with the same key. A
// NULL value becomes an empty string. Keys sort as text, so "10" comes before "2".
std::map<std::string, std::string> rows_by_key(const storage::Storage& s, const std::string& sql) {
  std::map<std::string, std::string> out;
  // Declared before the statement, so the statement is destroyed first and the connection is still
  // leased while that happens.
  auto lease = storage::lease_read_connection(s.read_pool(), "bench::rows");
  if (!lease.ok()) std::abort();
  auto st = storage::Statement::prepare(lease->connection(), sql);
  if (!st.ok()) {
    std::fprintf(stderr, "bad sql: %s\n", sql.c_str());
    std::abort();
  }
  while (*st->step()) {
    // SQLite's text pointers hold only until the next step, so both columns are copied into
    // strings within the loop body.
    const std::string key = reinterpret_cast<const char*>(sqlite3_column_text(st->get(), 0));
    const unsigned char* v = sqlite3_column_text(st->get(), 1);
    out[key] = v ? reinterpret_cast<const char*>(v) : "";
  }
  return out;
}

// A snapshot of the catalogue, made by seen and compared by changed. The keys of circle, credits
// and shown are work ids; those of tags and performers are media ids.
struct Seen {
  std::map<std::string, std::string> circle, credits, tags, performers, shown;
  int64_t media = 0;
};

// Queries start from work or media_item and turn a missing value into an empty string, so a work
// without a circle still has an entry. That is why main can take circle as the full list of works.
Seen seen(const storage::Storage& s) {
  Seen out;
  out.circle = rows_by_key(s,
                           "SELECT w.id,coalesce(o.name,'') FROM work w LEFT JOIN organization o ON "
                           "o.id=w.organization_id");
  // The inner query sorts the name:role pairs before they are joined, so the same credits stored
  // in another row order give the same string and do not count as a change. Tags and performers
  // are sorted for the same reason.
  out.credits = rows_by_key(s,
                            "SELECT w.id,coalesce((SELECT group_concat(r,',') FROM (SELECT c.name||':'||wc.role r FROM "
                            "work_credit wc JOIN contributor c ON c.id=wc.contributor_id WHERE wc.work_id=w.id "
                            "ORDER BY r)),'') FROM work w");
  // Only accepted tags are joined; a manual_tag row with another accepted value does not affect
  // the comparison.
  out.tags = rows_by_key(s,
                         "SELECT m.id,coalesce((SELECT group_concat(n,',') FROM (SELECT t.display_name n FROM "
                         "manual_tag mt JOIN tag t ON t.id=mt.tag_id WHERE mt.media_id=m.id AND mt.accepted=1 "
                         "ORDER BY n)),'') FROM media_item m");
  out.performers = rows_by_key(s,
                               "SELECT m.id,coalesce((SELECT group_concat(n,',') FROM (SELECT c.name n FROM "
                               "media_credit mc JOIN contributor c ON c.id=mc.contributor_id WHERE mc.media_id=m.id "
                               "ORDER BY n)),'') FROM media_item m");
  // Only the number of rows matters here. The query selects kind as well because rows_by_key reads
  // a second column.
  out.media = static_cast<int64_t>(rows_by_key(s, "SELECT id,kind FROM media_item").size());
  // Titles come from the works list rather than from work.title, so the comparison covers what the
  // list shows. The loop follows next_offset from page to page and ends at a page without one, or
  // at a page that fails.
  auto page = catalog::list_works_db(s, {}, 0, catalog::kWorksPageMax, catalog::media_filter_sql_builder({}));
  for (int64_t offset = 0; page.ok();) {
    for (const records::WorkRow& row : page->items) out.shown[std::to_string(row.id)] = row.title;
    if (!page->next_offset) break;
    offset = *page->next_offset;
    page = catalog::list_works_db(s, {}, offset, catalog::kWorksPageMax, catalog::media_filter_sql_builder({}));
  }
  return out;
}

// Goes over the union of the keys, so an entry found on one side only counts as a change.
// Comparing {1:a, 2:b} with {2:c, 3:b} gives 3. A work that comes back under a new id therefore
// counts twice, once for each id.
size_t changed(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  size_t n = 0;
  std::set<std::string> keys;
  for (const auto& [k, v] : a) keys.insert(k);
  for (const auto& [k, v] : b) keys.insert(k);
  for (const std::string& k : keys) {
    auto x = a.find(k), y = b.find(k);
    if (x == a.end() || y == b.end() || x->second != y->second) ++n;
  }
  return n;
}

// Paths are relative to the root, so two snapshots can be compared as sets. Folders are not
// listed: an empty folder left behind by a move does not show up.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) out.insert(fs::relative(it->path(), root).string());
  return out;
}

// Counts one direction only: {a, b} against {b, c} gives 1, for a. Main calls it both ways to tell
// lost files from extra ones.
size_t missing_from(const std::set<std::string>& want, const std::set<std::string>& have) {
  size_t n = 0;
  for (const std::string& p : want) n += have.count(p) == 0;
  return n;
}

// Each row is measured against the first scan, not against the step before, so a lasting change
// appears again in the following rows. The media column is a signed difference, such as +2 or -1.
void row(const char* step, const Seen& base, const Seen& now, const std::string& extra) {
  std::printf("| %-22s | %7zu | %7zu | %5zu | %10zu | %6zu | %+6lld | %s\n", step, changed(base.circle, now.circle),
              changed(base.credits, now.credits), changed(base.tags, now.tags),
              changed(base.performers, now.performers), changed(base.shown, now.shown),
              static_cast<long long>(now.media - base.media), extra.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int works = argc > 1 ? std::atoi(argv[1]) : 260;
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "layout-keeps-library";
  // The whole folder is deleted before anything is generated, including one given on the command
  // line, so DIR must not hold anything worth keeping.
  fs::remove_all(dir);
  const fs::path lib = dir / "library";
  generate(lib, works);

  auto clock = std::make_shared<ManualClock>();
  storage::StorageConfig config;
  config.clock = clock;
  auto opened = storage::open_storage((dir / "catalog.sqlite").string(), config);
  if (!opened.ok()) return 1;
  const storage::Storage catalogue = std::move(opened).value();
  scan::ScanStages stages;
  // Adapts the catalogue's reconcile to the stage the scanner expects. The three counts are passed
  // by position, so their order has to match the fields of FolderWorkCounts. An error is handed on
  // to the scanner.
  stages.reconcile_folder_works = [](const storage::Storage& s, std::optional<int64_t> root)
      -> Result<scan::FolderWorkCounts, storage::StorageError> {
    auto report = catalog::folder_works::reconcile(s, root);
    if (!report.ok()) return Err{std::move(report).error()};
    return scan::FolderWorkCounts{report->linked, report->unlinked, report->removed};
  };
  // Both additions to stages have to come before new_scanner, which takes the object by move.
  services::set_probe_scan_stages(stages, jobs::container_only_facts_reader());
  auto scanner = scan::new_scanner(catalogue, scan::ScanOptions{}, std::move(stages));
  if (!scanner.ok()) return 1;
  organize::layout::RunOptions run;
  // The markers lie beside the library rather than in it, so tree(lib) does not count them. Apply,
  // undo and recovery share these options and so use the same folder.
  run.marker_folder = dir / "data" / "layout-journal";
  fs::create_directories(run.marker_folder.parent_path());
  auto after_scan = [&] {
    if (!wait(organize::analyze::analyze(catalogue, std::nullopt, false)).ok()) std::abort();
    if (!wait(catalog_ext::run_auto_tag_pass(catalogue, catalog_ext::AutoTagScope{})).ok()) std::abort();
  };
  auto rescan = [&] {
    // Moves the clock given to storage on by ten minutes without any real waiting, so each scan
    // runs at a later time than the steps before it.
    clock->advance(std::chrono::minutes(10));
    auto handle = scanner->start(lib.string());
    // Starting a scan only returns a handle. Waiting on it makes sure the analysis and the tagging
    // work on the finished scan.
    if (!handle.ok() || !handle->wait().ok()) std::abort();
    after_scan();
  };
  // Stands in for a program start on the catalogue that is already open: interrupted runs are
  // recovered first, then folder works are reconciled and analysed. It does not scan the disk or
  // run the tagging, unlike rescan.
  auto restart = [&] {
    if (!wait(organize::layout::recover_layout_runs(catalogue, run)).ok()) std::abort();
    if (!catalog::folder_works::reconcile(catalogue, std::nullopt).ok()) std::abort();
    if (!wait(organize::analyze::analyze(catalogue, std::nullopt, false)).ok()) std::abort();
  };

  rescan();
  const Seen base = seen(catalogue);
  // Taken after the first scan, so files that the scan unpacked from archives belong to the
  // original tree and are not reported as extra later.
  const std::set<std::string> original = tree(lib);
  size_t with_circle = 0, with_credits = 0, with_tags = 0;
  for (const auto& [k, v] : base.circle) with_circle += !v.empty();
  for (const auto& [k, v] : base.credits) with_credits += !v.empty();
  for (const auto& [k, v] : base.tags) with_tags += !v.empty();
  std::printf("%d generated works: %zu works, %lld media items, %zu files; %zu with a circle, %zu with credits, "
              "%zu files tagged\n",
              works, base.circle.size(), static_cast<long long>(base.media), original.size(), with_circle,
              with_credits, with_tags);

  std::vector<int64_t> ids;
  for (const auto& [k, v] : base.circle) ids.push_back(std::stoll(k));
  // The second template continues on the catalogue and the tree that the first one's undo and
  // rescan left, while base and original stay those of the first scan. Anything the first round
  // leaves changed therefore shows in the second round too.
  for (const char* tpl : {"{circle}/{code} {title}", "{cv}/{circle} - {title}"}) {
    auto plan = wait(organize::layout::plan_layout(catalogue, ids, tpl));
    if (!plan.ok()) return 1;
    size_t dirs = 0, files = 0;
    // The conditional yields one of the two counters itself, which is then incremented. Any kind
    // other than "move_dir" counts as a file move.
    for (const auto& m : plan->moves) (m.kind == "move_dir" ? dirs : files)++;
    std::printf("\n%s: %zu folder moves, %zu file moves, %zu works skipped\n", tpl, dirs, files, plan->skipped.size());
    std::printf("| %-22s | circles | credits | tags | performers | titles | media  | disk\n", "step");
    auto applied = wait(organize::layout::apply(catalogue, plan->batch_id, run));
    if (!applied.ok()) return 1;
    // Taken before the restart and the rescan, so the rescan row can show how many files the scan
    // added to the new layout.
    const std::set<std::string> laid = tree(lib);
    row(("apply: " + applied->state).c_str(), base, seen(catalogue), "");
    restart();
    row("start", base, seen(catalogue), "");
    rescan();
    const std::set<std::string> after = tree(lib);
    // The sizes are unsigned, so the smaller is subtracted to stop at zero: 503 files before and
    // 500 after give 0 instead of a huge number. The figure is a net one.
    row("rescan", base, seen(catalogue),
        std::to_string(after.size() - std::min(after.size(), laid.size())) + " files added");
    restart();
    row("start", base, seen(catalogue), "");
    auto undone = wait(organize::layout::undo(catalogue, plan->batch_id, run));
    if (!undone.ok()) return 1;
    size_t skipped = 0, left = 0;
    for (const auto& m : undone->moves) {
      skipped += m.state == "skipped";
      // An op still marked "done" after the undo was applied and has not been reversed.
      left += m.state == "done";
    }
    const std::set<std::string> back = tree(lib);
    // The tree is compared in both directions: the first count gives original files that are
    // absent now, the second gives files present now that the original tree did not have.
    row(("undo: " + undone->state).c_str(), base, seen(catalogue),
        std::to_string(skipped) + " ops skipped, " + std::to_string(left) + " not back, " +
            std::to_string(missing_from(original, back)) + " files not back, " +
            std::to_string(missing_from(back, original)) + " files outside the original tree");
    restart();
    row("start", base, seen(catalogue), "");
    rescan();
    row("rescan", base, seen(catalogue), "");
  }
  return 0;
}
