// The work menu's opening, as far as the backend takes part in it: the
// interface opens the menu when `shelf_all` and `work_people` have both
// answered, asked for together. A library of 2,000 works (one media item
// each, a circle, two voice actors and an illustrator a work, accepted
// genre tags, open suggestions) and 60 shelves three levels deep holding
// half of the works.
//
//   BM_MenuCommands     both commands through the dispatcher and the
//                       application's registry (every command family
//                       registered, as the shell does), until both answered;
//                       its label tells whether they answered with data or
//                       an error (a command of a family not in this build
//                       answers "NOT_AVAILABLE");
//   BM_WorkPeopleRead   the organizer's read of one work's people, the one
//                       `work_people` answers with;
//   BM_ShelfPathsRead   every shelf's full path, sorted without regard to
//                       case and bounded to 500, the answer of `shelf_all`.
//
// Each reports the latency of one opening in microseconds as the counters
// p50_us and p95_us (over the iterations of the run).
//
//   build/test/bench/commands/bench_work_menu --benchmark_min_time=2
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_catalogue.h"
#include "commands/analysis/analysis_commands.h"
#include "commands/app/app_commands.h"
#include "commands/browse/browse_commands.h"
#include "commands/catalog_ext/catalog_ext_commands.h"
#include "commands/command_registry.h"
#include "commands/desktop_state.h"
#include "commands/dispatcher.h"
#include "commands/external_translation/external_translation_commands.h"
#include "commands/library_scan/library_scan_commands.h"
#include "commands/media/media_commands.h"
#include "commands/playback/playback_commands.h"
#include "commands/roots/root_commands.h"
#include "commands/studio/studio_commands.h"
#include "commands/tags/tags_commands.h"
#include "commands/transcripts/transcripts_commands.h"
#include "commands/translation/service_commands.h"
#include "commands/translation/translation_commands.h"
#include "commands/works/works_commands.h"
#include "organize/browse/library_overview.h"
#include "storage/awaited.h"
#include "storage/statement.h"
#include "storage/storage.h"
#include "support/await_task.h"

namespace corvale::commands {
namespace {

constexpr int kWorks = 2000;

std::string build_library() {
  const std::string folder = bench::catalogue_folder("corvale-work-menu");
  const std::string path = folder + "/work-menu.sqlite";
  if (std::filesystem::exists(path)) return path;
  sqlite3* db = bench::create_script_catalogue(path);
  using bench::count_to;
  using bench::must;
  const std::string works = std::to_string(kWorks);
  must(db, "BEGIN");
  must(db, "INSERT INTO library_root(native_path,path_key,display_name) VALUES(X'2F',X'2F','r')");
  must(db, count_to(200) + "INSERT INTO organization(id,name,kind) SELECT i,'Circle '||i,'circle' FROM n");
  must(db, count_to(1500) +
               "INSERT INTO contributor(id,name,kind) SELECT i,'Person '||i,'person' FROM n");
  must(db, count_to(kWorks) +
               "INSERT INTO work(id,title,organization_id) SELECT i,'Work '||i,i%200+1 FROM n");
  must(db,
       "INSERT INTO media_item(id,work_id,kind,title,normalized_title,created_ms,updated_ms) "
       "SELECT id,id,'audio','t','t',1,1 FROM work");
  must(db,
       "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
       "mtime_ns) SELECT id,1,CAST('f'||id AS BLOB),CAST('k'||id AS BLOB),'f',1,0 FROM "
       "media_item");
  must(db,
       "INSERT INTO work_credit SELECT id,id%1000+1,'voice_actor' FROM work;"
       "INSERT INTO work_credit SELECT id,(id*7+3)%1000+1,'voice_actor' FROM work "
       "WHERE (id*7+3)%1000<>id%1000;"
       "INSERT INTO work_credit SELECT id,1001+id%500,'illustrator' FROM work");
  must(db, count_to(50) +
               "INSERT INTO tag(id,namespace,canonical_key,display_name) SELECT i,'genre',"
               "'g'||i,'Genre '||i FROM n");
  must(db,
       "INSERT INTO manual_tag SELECT id,id%50+1,1,1 FROM media_item;"
       "INSERT INTO manual_tag SELECT id,(id+25)%50+1,1,1 FROM media_item");
  must(db,
       "INSERT INTO work_evidence(work_id,field,value,value_key,source,confidence_bp,"
       "updated_ms) SELECT id,'genre','v','v','folder',5000,1 FROM work WHERE id%2=0");
  // Ten top-level shelves, each with two children holding two more each.
  must(db, count_to(10) +
               "INSERT INTO shelf(id,parent_id,name,created_ms) SELECT i,NULL,'Shelf '||i,1 FROM n");
  must(db, count_to(20) +
               "INSERT INTO shelf(id,parent_id,name,created_ms) SELECT 10+i,(i+1)/2,'Part '||i,1 "
               "FROM n");
  must(db, count_to(30) +
               "INSERT INTO shelf(id,parent_id,name,created_ms) SELECT 30+i,10+(i+1)/2,'part '||i,1 "
               "FROM n WHERE i<=30");
  must(db, "INSERT INTO shelf_work SELECT id,id%60+1,1 FROM work WHERE id%2=0");
  must(db, "COMMIT");
  must(db, "ANALYZE");
  sqlite3_close(db);
  return path;
}

struct Library {
  storage::Storage storage;
  std::shared_ptr<ManagedObjects> objects;
  std::shared_ptr<CommandRegistry> registry;
};

// The registry as the shell builds it: every command family's handlers.
std::shared_ptr<CommandRegistry> application_registry() {
  auto registry = std::make_shared<CommandRegistry>();
  register_analysis_commands(*registry);
  register_app_commands(*registry);
  register_browse_commands(*registry);
  register_catalog_ext_commands(*registry);
  register_library_scan_commands(*registry);
  register_media_commands(*registry);
  register_playback_commands(*registry);
  register_roots_commands(*registry);
  register_studio_commands(*registry);
  register_tags_commands(*registry);
  register_transcripts_commands(*registry);
  register_translation_commands(*registry);
  register_translation_service_commands(*registry);
  register_external_translation_commands(*registry);
  register_works_commands(*registry);
  return registry;
}

Library& library() {
  static Library* made = [] {
    const std::string path = build_library();
    auto opened = storage::open_storage(path, storage::StorageConfig{});
    if (!opened.ok()) {
      std::fprintf(stderr, "%s\n", storage::to_string(opened.error()).c_str());
      std::abort();
    }
    auto state = new_desktop_state(
        *opened, std::filesystem::path(path).parent_path() / "preview-cache");
    if (!state.ok()) {
      std::fprintf(stderr, "%s\n", state.error().c_str());
      std::abort();
    }
    auto objects = std::make_shared<ManagedObjects>();
    manage_desktop_state(*objects, std::make_shared<DesktopState>(std::move(state).value()));
    return new Library{std::move(opened).value(), std::move(objects), application_registry()};
  }();
  return *made;
}

// The p50 and p95 of the recorded latencies, as counters in microseconds.
void report_latency(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[static_cast<size_t>(q * double(micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p95_us"] = at(0.95);
}

using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The work ids the openings go through, spread over the library.
int64_t work_of(size_t i) { return static_cast<int64_t>((i * 7919) % kWorks + 1); }

// Answers counted under a lock, so that the opening waits for both.
struct Answers {
  std::mutex mu;
  std::condition_variable cv;
  int answered = 0;
  int failed = 0;
  std::string first_error;
};

CommandRequest menu_request(const Library& lib, std::string name, json::Value args,
                            const std::shared_ptr<Answers>& answers) {
  CommandRequest request;
  request.name = std::move(name);
  request.args = std::move(args);
  request.context.objects = lib.objects;
  request.responder = Responder([answers](CommandResult result) {
    std::lock_guard lock(answers->mu);
    if (!result.ok()) {
      if (answers->failed++ == 0) answers->first_error = result.error().text();
    }
    ++answers->answered;
    answers->cv.notify_all();
  });
  return request;
}

void BM_MenuCommands(benchmark::State& state) {
  Library& lib = library();
  std::vector<double> micros;
  size_t i = 0;
  int failures = 0;
  std::string error;
  for (auto _ : state) {
    auto answers = std::make_shared<Answers>();
    json::Value people_args = json::Value::object();
    people_args.set("workId", work_of(i++));
    const auto start = Clock::now();
    dispatch_command(*lib.registry,
                     menu_request(lib, "shelf_all", json::Value::object(), answers));
    dispatch_command(*lib.registry,
                     menu_request(lib, "work_people", std::move(people_args), answers));
    std::unique_lock lock(answers->mu);
    answers->cv.wait(lock, [&] { return answers->answered == 2; });
    micros.push_back(micros_since(start));
    failures += answers->failed;
    if (error.empty()) error = answers->first_error;
  }
  report_latency(state, micros);
  state.SetLabel(failures == 0 ? "both answered with data"
                               : std::to_string(failures) + " error answers, first: " + error);
}
BENCHMARK(BM_MenuCommands)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_WorkPeopleRead(benchmark::State& state) {
  Library& lib = library();
  std::vector<double> micros;
  size_t i = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto people = testing::await_on_runtime(organize::browse::work_people(lib.storage, work_of(i++)));
    micros.push_back(micros_since(start));
    if (!people.ok() || people->voice_actors.empty()) {
      state.SkipWithError("work_people read failed");
      return;
    }
  }
  report_latency(state, micros);
}
BENCHMARK(BM_WorkPeopleRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Every shelf reachable from the top with its path, as one read task on a
// leased connection.
Result<int64_t, storage::StorageError> shelf_paths(sqlite3* db) {
  auto st = TRY(storage::Statement::prepare(
      db,
      "WITH RECURSIVE p(id,path,depth) AS (SELECT id,name,1 FROM shelf WHERE parent_id IS NULL "
      "UNION ALL SELECT s.id,p.path||' / '||s.name,p.depth+1 FROM shelf s JOIN p ON "
      "s.parent_id=p.id WHERE p.depth<65) SELECT id,path FROM p ORDER BY path COLLATE NOCASE "
      "LIMIT 500"));
  int64_t rows = 0;
  while (TRY(st.step())) ++rows;
  return rows;
}

void BM_ShelfPathsRead(benchmark::State& state) {
  Library& lib = library();
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto rows = testing::await_on_runtime(
        storage::read_on_lease(lib.storage, "bench::shelf_paths", &shelf_paths));
    micros.push_back(micros_since(start));
    if (!rows.ok() || *rows != 60) {
      state.SkipWithError("shelf path read failed");
      return;
    }
  }
  report_latency(state, micros);
}
BENCHMARK(BM_ShelfPathsRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace corvale::commands
