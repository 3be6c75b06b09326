// The memory of an exchange import: 1,000 performer files of 4 MiB each (a
// name and about 260,000 aliases; 4 GB of files), imported by the command's
// path (read and written chunk by chunk) with the address space held to
// 1 GiB more than the process had mapped before the import (RLIMIT_AS, as
// `ulimit -v`; the runtime's and the catalogue's threads are started
// before, by an import of an empty folder: their stacks and malloc arenas
// are mapped at start in the program too), then the same folder's first
// 200 files read whole into memory as the import did before, without the
// limit. One run each; counters: the process's peak resident memory
// (MiB) after the run, and the records imported or named.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_catalogue.h"
#include "exchange/exchange_import.h"
#include "exchange/import_task.h"
#include "scratch_dir.h"
#include "storage/storage.h"
#include "support/await_task.h"

namespace {

namespace fs = std::filesystem;
using namespace corvale;

constexpr int kFiles = 1000;
constexpr size_t kFileBytes = exchange::kMaxExchangeFileBytes;

// The address space the process has mapped (VmSize), in bytes.
rlim_t mapped_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
  return 0;
}

double peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// performers/p0000.json ...: {"name":"Person N","aliases":["alias 0000000",...]}
// padded with spaces to exactly 4 MiB.
const bench::ScratchDir& folder() {
  static const bench::ScratchDir dir = [] {
    bench::ScratchDir d("corvale-exchange-memory");
    const fs::path performers = fs::path(d.path()) / "performers";
    fs::create_directories(performers);
    std::string aliases;
    for (int i = 0; aliases.size() + 64 < kFileBytes; ++i) {
      char alias[24];
      std::snprintf(alias, sizeof alias, "%s\"alias %07d\"", i ? "," : "", i);
      aliases += alias;
    }
    for (int f = 0; f < kFiles; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "p%04d.json", f);
      std::string text = "{\"name\":\"Person " + std::to_string(f) + "\",\"aliases\":[" + aliases + "]}";
      text.resize(kFileBytes, ' ');
      std::ofstream(performers / name, std::ios::binary) << text;
    }
    return d;
  }();
  return dir;
}

storage::Storage catalogue() {
  const std::string path = bench::catalogue_folder("corvale-exchange-memory") + "/import.sqlite";
  std::remove(path.c_str());
  sqlite3* db = bench::create_script_catalogue(path);
  sqlite3_close(db);
  auto opened = storage::open_storage(path, {});
  if (!opened.ok()) std::abort();
  return std::move(opened).value();
}

void BM_ImportUnderOneGiB(benchmark::State& state) {
  const std::string root = folder().path();
  storage::Storage s = catalogue();
  {
    bench::ScratchDir empty("corvale-exchange-memory-empty");
    auto warm = testing::await_on_runtime(exchange::import_exchange_folder(s, empty.path()));
    if (!warm.ok()) std::abort();
  }
  rlimit before{};
  getrlimit(RLIMIT_AS, &before);
  rlimit limited = before;
  limited.rlim_cur = mapped_bytes() + (rlim_t{1} << 30);
  state.counters["mapped_before_MiB"] = static_cast<double>(mapped_bytes()) / 1048576.0;
  for (auto _ : state) {
    setrlimit(RLIMIT_AS, &limited);
    auto counts = testing::await_on_runtime(exchange::import_exchange_folder(s, root));
    setrlimit(RLIMIT_AS, &before);
    if (!counts.ok()) {
      state.SkipWithError(counts.error().c_str());
      return;
    }
    state.counters["records"] = static_cast<double>(counts->performers);
    state.counters["named"] = static_cast<double>(counts->skipped.size());
  }
  state.counters["peak_MiB"] = peak_mib();
}
BENCHMARK(BM_ImportUnderOneGiB)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The whole-folder read the import did before, over 200 of the files.
void BM_WholeReadOf200(benchmark::State& state) {
  const fs::path root = fs::path(folder().path());
  const fs::path part = root.parent_path() / (root.filename().string() + "-200");
  fs::create_directories(part / "performers");
  for (int f = 0; f < 200; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "p%04d.json", f);
    if (!fs::exists(part / "performers" / name))
      fs::create_hard_link(root / "performers" / name, part / "performers" / name);
  }
  for (auto _ : state) {
    auto read = exchange::read_exchange_folder(part.string());
    if (!read.ok()) {
      state.SkipWithError(read.error().c_str());
      break;
    }
    state.counters["records"] = static_cast<double>(read->performers.size());
  }
  state.counters["peak_MiB"] = peak_mib();
  fs::remove_all(part);
}
BENCHMARK(BM_WholeReadOf200)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
