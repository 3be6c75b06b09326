// The edited-TSV import's peak memory over hostile and large tables: 64 MiB
// of line feeds after a header, 64 MiB of tabs in the header, 64 MiB of rows
// of no line of the project, and 4 MiB of short rows that all pass (a
// million writes of one line). Each run reports the rise of the process's
// peak resident size over its size before the table was made
// (`peak_MiB`), and that rise over the table's size (`peak_per_input`):
// the bytes, their decoded copy and one chunk of rows, about 2.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench_catalogue.h"
#include "storage/storage.h"
#include "studio/tsv_import.h"
#include "support/await_task.h"

namespace {

using corvale::testing::await_on_runtime;

constexpr int kSpans = 1000;

std::string build_catalogue() {
  const std::string path = corvale::bench::catalogue_folder("corvale-studio-tsv") + "/tsv.sqlite";
  sqlite3* db = corvale::bench::create_script_catalogue(path);
  using corvale::bench::must;
  must(db, "BEGIN");
  must(db,
       "INSERT INTO library_root(native_path,path_key,display_name) VALUES(X'2F',X'2F','r');"
       "INSERT INTO processor VALUES('p','whisper','m','r',NULL,'MIT','{}');"
       "INSERT INTO work(id,title) VALUES(1,'Work');"
       "INSERT INTO media_item(id,work_id,kind,title,normalized_title,track_number,created_ms,"
       "updated_ms) VALUES(1,1,'audio','Track','t',1,1,1);"
       "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,byte_size,"
       "mtime_ns) VALUES(1,1,1,CAST('f' AS BLOB),CAST('k' AS BLOB),'f',1,0);"
       "INSERT INTO analysis_run(id,file_id,file_revision,stage,processor_id,config_digest,"
       "provider,precision,active,completed_ms,elapsed_ms) VALUES(1,1,1,'asr/chunk-000000','p',"
       "'d','cpu','f32',1,1,1);"
       "INSERT INTO subtitle_project(id,work_id,target_lang,rights,created_ms,updated_ms) "
       "VALUES(1,1,'en','personal',1,1)");
  must(db, corvale::bench::count_to(kSpans) +
               "INSERT INTO analysis_span(id,run_id,ordinal,kind,start_ms,end_ms,text) SELECT i,1,"
               "i,'speech',i*1000,i*1000+900,'line '||i FROM n");
  must(db, "COMMIT");
  sqlite3_close(db);
  return path;
}

const corvale::storage::Storage& catalogue() {
  static corvale::storage::Storage s = [] {
    auto opened = corvale::storage::open_storage(build_catalogue(), {});
    if (!opened.ok()) std::abort();
    return std::move(opened).value();
  }();
  return s;
}

double status_mib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + std::strlen(key), nullptr) / 1024;
  }
  return 0;
}

std::string repeated(const std::string& head, const std::string& unit, size_t size) {
  std::string s = head;
  s.reserve(size + unit.size());
  while (s.size() < size) s += unit;
  return s;
}

constexpr size_t kMiB = size_t{1} << 20;

std::string table(int shape) {
  switch (shape) {
    case 0: return "id\ttranslation" + std::string(64 * kMiB, '\n');
    case 1: return std::string(64 * kMiB, '\t') + "id\ttranslation\n";
    case 2: return repeated("id\ttranslation\n", "999999\tx\n", 64 * kMiB);
    default: return repeated("id\ttranslation\n", "1\tx\n", 4 * kMiB);
  }
}

void BM_ImportTsvPeak(benchmark::State& state) {
  const auto& storage = catalogue();
  const int shape = static_cast<int>(state.range(0));
  double rise = 0, input = 0;
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = status_mib("VmRSS:");
    std::string bytes = table(shape);
    input = static_cast<double>(bytes.size()) / kMiB;
    auto counts = await_on_runtime(corvale::studio::import_tsv(
        storage, 1, std::move(bytes), corvale::system_clock()));
    if (!counts.ok()) state.SkipWithError("import failed");
    rise = status_mib("VmHWM:") - before;
  }
  state.counters["input_MiB"] = input;
  state.counters["peak_MiB"] = rise;
  state.counters["peak_per_input"] = rise / input;
}
BENCHMARK(BM_ImportTsvPeak)
    ->ArgName("shape")  // 0 line feeds, 1 header tabs, 2 rows of no line, 3 passing rows
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
