// The analysis run over generated libraries of 1,000 and 10,000 works: the
// first analysis of every live work, then at once the rerun that finds every
// work unchanged, in the same run (BM_FirstAnalysisAndRerun, one iteration a
// size: the first analysis can happen only once a catalogue). Counters:
// first_works/s and rerun_works/s, their times, and failed (works whose
// write failed, as a background run logs them; the 50 ms write budget is
// the real one).
//
// Each work is "[Circle N] RJ0NNNNNNN Title N/" with two 4 KiB MP3s (an
// ID3v2.3 artist tag naming a voice actor) and a readme naming a voice
// actor and an illustrator; the catalogue holds the root, the works, their
// product codes and one present primary file entry a track.
//
// BM_ReadKnownCircles: read_known_circles with four artist keys (two of
// them known) in a catalogue of 1,000 and 10,000 organizations and as many
// circle evidence values.
//
// The library and the catalogues lie in a scratch folder under $TMPDIR,
// removed at exit; run with TMPDIR under build/.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_catalogue.h"
#include "organize/analyze/gather.h"
#include "organize/analyze/run.h"
#include "organize/evidence/evidence.h"
#include "runtime/runtime.h"
#include "scan/path_blob.h"
#include "scratch_dir.h"
#include "storage/storage.h"

namespace {

using namespace std::string_literals;
namespace analyze = corvale::organize::analyze;
using corvale::bench::must;
using corvale::storage::StorageError;

template <class T>
T await(asio::awaitable<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  auto body = [](asio::awaitable<T> t, std::shared_ptr<std::promise<T>> p) -> asio::awaitable<void> {
    p->set_value(co_await std::move(t));
  };
  asio::co_spawn(corvale::runtime::task_executor(), body(std::move(task), promise), asio::detached);
  return future.get();
}

const std::string& scratch() {
  static const corvale::bench::ScratchDir dir("corvale-analyze-run-bench");
  return dir.path();
}

std::string synchsafe(uint32_t v) {
  return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string mp3(int work) {
  const std::string artist = "\x03声優A" + std::to_string(work);
  const std::string frames = "TPE1" + be32(uint32_t(artist.size())) + "\0\0"s + artist;
  std::string out = "ID3\x03\0\0"s + synchsafe(uint32_t(frames.size())) + frames;
  out.resize(4096, '\xFF');
  return out;
}

void write(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

corvale::storage::Storage open(const std::string& path) {
  auto s = corvale::storage::open_storage(path, corvale::storage::StorageConfig{});
  if (!s.ok()) {
    std::fprintf(stderr, "open_storage: %s\n", corvale::storage::to_string(s.error()).c_str());
    std::abort();
  }
  return std::move(s).value();
}

// A library of `works` works on disk and its catalogue; the catalogue's path.
std::string build_library(int works) {
  const std::string root = scratch() + "/lib-" + std::to_string(works);
  const std::string path = scratch() + "/analyze-" + std::to_string(works) + ".sqlite";
  sqlite3* db = corvale::bench::create_script_catalogue(path);
  must(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  const std::string root_blob = corvale::scan::encode_path_blob(root);
  sqlite3_prepare_v2(db, "INSERT INTO library_root(id,native_path,path_key,display_name) "
                         "VALUES(1,?1,?1,'lib')", -1, &st, nullptr);
  sqlite3_bind_blob(st, 1, root_blob.data(), int(root_blob.size()), SQLITE_TRANSIENT);
  sqlite3_step(st);
  sqlite3_finalize(st);
  sqlite3_stmt* work = nullptr;
  sqlite3_stmt* media = nullptr;
  sqlite3_stmt* file = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO work(id,title,rj_code) VALUES(?1,?2,?3)", -1, &work, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO media_item(id,work_id,kind,role,title,normalized_title,"
                     "created_ms,updated_ms) VALUES(?1,?2,'audio','track','t','t',1,1)",
                     -1, &media, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
                     "byte_size,mtime_ns,revision,state,is_primary) "
                     "VALUES(?1,1,?2,?2,'d',4096,1,1,'present',1)",
                     -1, &file, nullptr);
  int64_t media_id = 0;
  for (int w = 1; w <= works; ++w) {
    const std::string code = "RJ0" + std::to_string(1000000 + w);
    const std::string title = "Title " + std::to_string(w);
    const std::string folder = "[Circle " + std::to_string(w % 50) + "] " + code + " " + title;
    sqlite3_bind_int64(work, 1, w);
    sqlite3_bind_text(work, 2, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(work, 3, code.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(work);
    sqlite3_reset(work);
    for (int t = 1; t <= 2; ++t) {
      const std::string rel = folder + "/0" + std::to_string(t) + ".mp3";
      write(root + "/" + rel, mp3(w));
      sqlite3_bind_int64(media, 1, ++media_id);
      sqlite3_bind_int64(media, 2, w);
      sqlite3_step(media);
      sqlite3_reset(media);
      const std::string blob = corvale::scan::encode_path_blob(rel);
      sqlite3_bind_int64(file, 1, media_id);
      sqlite3_bind_blob(file, 2, blob.data(), int(blob.size()), SQLITE_TRANSIENT);
      sqlite3_step(file);
      sqlite3_reset(file);
    }
    write(root + "/" + folder + "/readme.txt",
          "CV：山田花子\nイラスト：絵師" + std::to_string(w) + "\n");
  }
  sqlite3_finalize(work);
  sqlite3_finalize(media);
  sqlite3_finalize(file);
  must(db, "COMMIT");
  sqlite3_close(db);
  return path;
}

void BM_FirstAnalysisAndRerun(benchmark::State& state) {
  const int works = int(state.range(0));
  const std::string path = build_library(works);
  corvale::storage::Storage storage = open(path);
  uint64_t failed = 0;
  auto pass = [&] {
    analyze::RunOptions options;
    options.on_work_failure = [&failed](int64_t, const StorageError&) { ++failed; };
    const auto start = std::chrono::steady_clock::now();
    auto summary = await(analyze::analyze(storage, std::nullopt, std::move(options)));
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return std::make_pair(std::move(summary), secs);
  };
  for (auto _ : state) {
    auto [first, first_s] = pass();
    auto [rerun, rerun_s] = pass();
    if (!first.ok() || !rerun.ok() || first->works + failed != uint64_t(works) ||
        rerun->skipped != first->works) {
      state.SkipWithError("the runs did not analyse and then skip every work");
      return;
    }
    state.counters["first_s"] = first_s;
    state.counters["rerun_s"] = rerun_s;
    state.counters["first_works/s"] = double(works) / first_s;
    state.counters["rerun_works/s"] = double(works) / rerun_s;
    state.counters["applied/work"] = double(first->applied) / double(works);
  }
  state.counters["failed"] = double(failed);
}

void BM_ReadKnownCircles(benchmark::State& state) {
  const int circles = int(state.range(0));
  const std::string path = scratch() + "/circles-" + std::to_string(circles) + ".sqlite";
  if (!std::filesystem::exists(path)) {
    sqlite3* db = corvale::bench::create_script_catalogue(path);
    using corvale::bench::count_to;
    must(db, "BEGIN");
    must(db, count_to(circles) + "INSERT INTO organization(id,name,kind) SELECT i,'Circle '||i,"
                                 "'circle' FROM n");
    must(db, "INSERT INTO work(id,title) VALUES(1,'w')");
    must(db, count_to(circles) +
                 "INSERT INTO work_evidence(work_id,field,value,value_key,source,confidence_bp,"
                 "status,detail,updated_ms) SELECT 1,'circle','Evidence Circle '||i,"
                 "'evidence circle '||i,'folder',5000,'suggested','',1 FROM n");
    must(db, "COMMIT");
    sqlite3_close(db);
  }
  corvale::storage::Storage storage = open(path);
  const std::set<std::string> keys = {corvale::organize::fold_name_key("Circle 7"),
                                      corvale::organize::fold_name_key("Evidence Circle 9"),
                                      "nobody", "someone else"};
  size_t found = 0;
  for (auto _ : state) {
    auto names = await(analyze::read_known_circles(storage, keys));
    if (!names.ok()) {
      state.SkipWithError("read_known_circles failed");
      return;
    }
    found = names->size();
  }
  if (found != 2) state.SkipWithError("expected two known circles");
}

BENCHMARK(BM_FirstAnalysisAndRerun)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadKnownCircles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
