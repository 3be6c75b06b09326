// organize_groups with its defaults (24 works a group, 60 groups) on a
// library of 100,000 works, one media item each with a present primary
// file: 2,000 circles (every tenth work has none), 3,000 voice actors
// (every fifth work has none) and 300 genre tags (every seventh work has
// none). With the defaults a call is one group list read and 61
// works-list reads; with maxGroups 200, 201 of them.
//
//   BM_Groups/<kind>/<maxGroups>  the command through the dispatcher, until
//                       answered (kind 0 voice_actor, 1 circle, 2 genre;
//                       maxGroups 0: absent, the default 60); its label
//                       tells how many groups it answered;
//   BM_OneWorksPage     one page of 24 works of the whole library through
//                       the same works listing;
//   BM_OneGroupPage     one page of 24 works of one voice actor, the read
//                       the command makes once a group.
//
// Each reports p50_us and p95_us over the iterations of the run.
//
//   build/test/bench/commands/bench_organizer_groups --benchmark_min_time=2
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "bench_catalogue.h"
#include "commands/browse/works_list.h"
#include "commands/command_registry.h"
#include "commands/desktop_state.h"
#include "commands/dispatcher.h"
#include "commands/organizer/organizer_commands.h"
#include "commands/works_listing.h"
#include "json/json.h"
#include "storage/storage.h"

namespace corvale::commands {
namespace {

// Builds a SQLite catalogue on disk unless one is already there, opens it once per process and
// times reads against it. The three benchmarks share one Library, so the command and the direct
// page reads see the same storage and the same WorksListing object. BM_Groups goes through the
// dispatcher and waits on a future, while the page benchmarks call the listing themselves. Each
// fetches the library before its loop, which keeps building and opening out of the measured time.
constexpr int kWorks = 100000;

// An existing file is returned as it stands, so a change to the inserts below shows only after the
// old file is removed.
std::string build_library() {
  const std::string folder = bench::catalogue_folder("corvale-organizer-groups");
  const std::string path = folder + "/groups.sqlite";
  if (std::filesystem::exists(path)) return path;
  sqlite3* db = bench::create_script_catalogue(path);
  using bench::count_to;
  using bench::must;
  must(db, "BEGIN");
  must(db, "INSERT INTO library_root(native_path,path_key,display_name) VALUES(X'2F',X'2F','r')");
  must(db, count_to(2000) +
               "INSERT INTO organization(id,name,kind) SELECT i,'Circle '||i,'circle' FROM n");
  must(db, count_to(3000) +
               "INSERT INTO contributor(id,name,kind) SELECT i,'Person '||i,'person' FROM n");
  // Work 2001 goes to circle 2 and work 10 to none. Since 2000 is a multiple of 10, circles 1, 11,
  // 21 and so on get no works, and the other 1,800 get 50 each.
  must(db, count_to(kWorks) +
               "INSERT INTO work(id,title,organization_id) SELECT i,'Work '||i,"
               "CASE WHEN i%10=0 THEN NULL ELSE i%2000+1 END FROM n");
  // Media items take the id of their work, so the file and tag inserts below can use either id for
  // the same work.
  must(db,
       "INSERT INTO media_item(id,work_id,kind,title,normalized_title,created_ms,updated_ms) "
       "SELECT id,id,'audio','t','t',1,1 FROM work");
  must(db,
       "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
       "mtime_ns,is_primary,state) SELECT id,1,CAST('f'||id AS BLOB),CAST('k'||id AS BLOB),'f',"
       "1,0,1,'present' FROM media_item");
  // Works 1, 3001, 6001 up to 99001 credit person 2. Person 1 would need ids divisible by 3000,
  // which the id%5 condition drops, so that person has no credits.
  must(db, "INSERT INTO work_credit SELECT id,id%3000+1,'voice_actor' FROM work WHERE id%5<>0");
  must(db, count_to(300) +
               "INSERT INTO tag(id,namespace,canonical_key,display_name) SELECT i,'genre',"
               "'g'||i,'Genre '||i FROM n");
  // Item 8 gets tag 9 and item 7 gets none. As 7 does not divide 300, the gaps fall across the
  // tags and no tag is left empty.
  must(db, "INSERT INTO manual_tag SELECT id,id%300+1,1,1 FROM media_item WHERE id%7<>0");
  must(db, "COMMIT");
  // Runs once the rows are in, as the planner statistics describe the tables at this moment. They
  // are stored in the file, so later runs that reuse it have them too.
  must(db, "ANALYZE");
  sqlite3_close(db);
  return path;
}

struct Library {
  storage::Storage storage;
  std::shared_ptr<ManagedObjects> objects;
  std::shared_ptr<CommandRegistry> registry;
  std::shared_ptr<WorksListing> listing;
};

// The static is initialised on the first call and never deleted, so references to it stay good
// until the process ends. A failure to open aborts, as no benchmark could run without it.
Library& library() {
  static Library* made = [] {
    const std::string path = build_library();
    auto opened = storage::open_storage(path, storage::StorageConfig{});
    if (!opened.ok()) {
      std::fprintf(stderr, "%s\n", storage::to_string(opened.error()).c_str());
      std::abort();
    }
    auto state =
        new_desktop_state(*opened, std::filesystem::path(path).parent_path() / "preview-cache");
    if (!state.ok()) {
      std::fprintf(stderr, "%s\n", state.error().c_str());
      std::abort();
    }
    auto objects = std::make_shared<ManagedObjects>();
    manage_desktop_state(*objects, std::make_shared<DesktopState>(std::move(state).value()));
    auto listing = std::make_shared<WorksListing>(works_listing(media_filter_sql_builder({})));
    objects->manage(listing);
    auto registry = std::make_shared<CommandRegistry>();
    register_organizer_commands(*registry);
    // The storage is moved out of opened last, because new_desktop_state above still reads it.
    return new Library{std::move(opened).value(), std::move(objects), std::move(registry),
                       std::move(listing)};
  }();
  return *made;
}

// Sorts the caller's samples in place. With no samples it sets no counters.
void report_latency(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  // The cast rounds the rank down: with 100 samples p95 is index 94 (0.95 x 99 = 94.05), and with
  // one sample both figures are that sample.
  auto at = [&](double q) { return micros[static_cast<size_t>(q * double(micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p95_us"] = at(0.95);
}

using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Indexed by the first benchmark argument, so the order here must match the kind numbers
// registered for BM_Groups.
const char* const kKinds[] = {"voice_actor", "circle", "genre"};

void BM_Groups(benchmark::State& state) {
  Library& lib = library();
  const char* kind = kKinds[state.range(0)];
  std::vector<double> micros;
  std::string label;
  for (auto _ : state) {
    // A promise can be fulfilled only once, so each iteration needs its own.
    std::promise<CommandResult> answered;
    CommandRequest request;
    request.name = "organize_groups";
    request.args = json::Value::object();
    request.args.set("kind", std::string(kind));
    if (state.range(1) > 0) request.args.set("maxGroups", uint64_t(state.range(1)));
    request.context.objects = lib.objects;
    // The responder refers to this iteration's local promise, which outlives the answer because
    // the loop blocks on the future below.
    request.responder =
        Responder([&answered](CommandResult result) { answered.set_value(std::move(result)); });
    // The clock starts after the request is built, so the percentiles cover dispatch and answer
    // only, while the benchmark's own time covers the whole iteration.
    const auto start = Clock::now();
    dispatch_command(*lib.registry, std::move(request));
    CommandResult result = answered.get_future().get();
    micros.push_back(micros_since(start));
    if (!result.ok()) {
      state.SkipWithError(("organize_groups failed: " + result.error().text()).c_str());
      return;
    }
    // Parsed for the first answer only, after its sample is taken. An answer that is not an array
    // counts as 0 groups.
    if (label.empty()) {
      auto parsed = json::parse(result->text);
      label = std::string(kind) + ": " +
              std::to_string(parsed.ok() && parsed->as_array() ? parsed->as_array()->size() : 0) +
              " groups";
    }
  }
  report_latency(state, micros);
  state.SetLabel(label);
}
// Real time counts the wait for the answer, which the CPU time of the calling thread would leave
// out.
BENCHMARK(BM_Groups)
    ->ArgsProduct({{0, 1, 2}, {0, 200}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_OneWorksPage(benchmark::State& state) {
  Library& lib = library();
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto page = lib.listing->first_works(lib.storage, records::MediaFilter{}, 24);
    micros.push_back(micros_since(start));
    // A short page is an error too, since it would time less work than a full one.
    if (!page.ok() || page->works.size() != 24) {
      state.SkipWithError("works page read failed");
      return;
    }
  }
  report_latency(state, micros);
}
BENCHMARK(BM_OneWorksPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_OneGroupPage(benchmark::State& state) {
  Library& lib = library();
  records::MediaFilter filter;
  // Person 2 has more than 24 works, so the page is always full.
  filter.person_id = 2;  // credited on 33 works
  filter.person_role = "voice_actor";
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto page = lib.listing->first_works(lib.storage, filter, 24);
    micros.push_back(micros_since(start));
    if (!page.ok() || page->works.size() != 24) {
      state.SkipWithError("group page read failed");
      return;
    }
  }
  report_latency(state, micros);
}
BENCHMARK(BM_OneGroupPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace corvale::commands

// Stands outside the namespaces because it defines main.
BENCHMARK_MAIN();
