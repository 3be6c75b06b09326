// The headline scan figure: a first scan and an unchanged rescan of a
// generated library, next to `find` + `xxhsum -H2` over the same tree in the
// same run, and next to two floors:
//   floor 1 (BM_Floor): a parallel walk of 16 threads that reads the same
//     sample blocks, nothing hashed or written;
//   floor 2 (BM_Floor2 for the first scan, BM_Floor2Rescan for the rescan):
//     the same walk, and beside it one thread on one plain SQLite connection
//     (the writer's pragmas) writing, 10,000 files a transaction, exactly the
//     rows a first scan writes for each file (media item, file entry, sample
//     fingerprint, "scan" job) into a catalogue made by open_storage, so
//     that the tables, indexes and triggers are the real schema's; for the
//     rescan, the row update an unchanged file needs (its scan epoch).
// The scans (three iterations each) report per_floor and per_floor2: the
// least time of their iterations over each floor's least, measured earlier
// in the same run.
//
// The libraries (CORVALE_SCAN_BENCH_FILES: a comma-separated list of file
// counts, 10000 by default; "50000" or "10000,50000,100000" for the headline figures;
// each benchmark takes the count as its argument, one library exists at a
// time and is deleted before the next is generated and at exit): folders of 100 files; 80 % small
// images (8-64 KiB of random bytes), 20 % audio of CORVALE_SCAN_BENCH_AUDIO_MB MiB (3 by default;
// written sparse with random bytes at the three places the sample digest reads, so generating a
// large library stays cheap), 5 % of the files copies of other images under other names, and three
// ZIP archives, one of them holding another.
//
// The Cold variants first drop the library's pages from the page cache
// (fdatasync and posix_fadvise(POSIX_FADV_DONTNEED) on every file; the
// catalogue and other processes' pages stay), so that the floor and the
// scans read from the disk; their per_floor is over the cold floor. They are
// registered only where the page cache may be dropped
// (/proc/sys/vm/drop_caches writable); elsewhere eviction is not reliable.
//
// Counters: per_floor and per_floor2 (as above), least_ms (the least time of the iterations so
// far), files/s (files discovered per second of scan),
// peak_rss_mib (the process's peak resident memory during the scan; the peak is reset before each
// scan), maxrss_mib (getrusage's ru_maxrss: the peak of the whole process so far, never reset),
// largest_tx_files (most files one upsert transaction wrote), write_tx (the upsert
// transactions of the last scan), writer_max_wait_ms (the longest round
// trip of a tiny probe write sent every 5 ms during the scan: an upper bound of the writer's
// longest transaction as another writer sees it), writer_cpu_ms (the least CPU time of the
// writer thread over the iterations, from /proc: less moved by other load on the machine than
// the scan's wall time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sqlite3.h>

#include "scan/media_kind.h"
#include "scan/path_blob.h"
#include "scan/scanner.h"
#include "scan/upsert.h"
#include "scratch_dir.h"
#include "storage/connection.h"
#include "storage/storage.h"
#include "storage/writer_thread.h"

namespace {

using namespace corvale;
using namespace std::chrono_literals;

uint64_t env_u64(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  return std::strtoull(v, nullptr, 10);
}

std::string temp_folder(const char* stem) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

std::string random_bytes(std::mt19937_64& rng, size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i += 8) {
    uint64_t r = rng();
    std::memcpy(s.data() + i, &r, std::min<size_t>(8, n - i));
  }
  return s;
}

void write_at(int fd, const std::string& data, off_t offset) {
  if (::pwrite(fd, data.data(), data.size(), offset) != static_cast<ssize_t>(data.size()))
    std::abort();
}

void make_zip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!za) std::abort();
  for (const auto& [name, data] : entries) {
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    if (zip_file_add(za, name.c_str(), src, 0) < 0) std::abort();
  }
  if (zip_close(za) != 0) std::abort();
}

struct Library {
  corvale::bench::ScratchDir scratch{"corvale-scan-headline"};
  std::string root = scratch.path();
  uint64_t files = 0;
};

std::vector<uint64_t> library_sizes() {
  std::vector<uint64_t> sizes;
  const char* v = std::getenv("CORVALE_SCAN_BENCH_FILES");
  std::string list = v && *v ? v : "10000";
  for (size_t at = 0; at < list.size();) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    if (uint64_t n = std::strtoull(list.substr(at, comma - at).c_str(), nullptr, 10))
      sizes.push_back(n);
    at = comma + 1;
  }
  return sizes;
}

Library generate_library(uint64_t files) {
  {
    Library out;
    const uint64_t audio_bytes = env_u64("CORVALE_SCAN_BENCH_AUDIO_MB", 3) << 20;
    std::mt19937_64 rng(42);
    std::vector<std::string> images;
    for (uint64_t i = 0; i < files; ++i) {
      const std::string folder = out.root + "/RJ" + std::to_string(100000 + i / 100);
      if (i % 100 == 0) std::filesystem::create_directories(folder);
      const uint64_t kind = i % 20;  // 0..15 image, 16 duplicate, 17..19 audio
      if (kind == 16 && !images.empty()) {
        std::filesystem::copy_file(images[rng() % images.size()],
                                   folder + "/copy" + std::to_string(i) + ".jpg");
      } else if (kind >= 17) {
        const std::string path = folder + "/track" + std::to_string(i) + ".mp3";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(audio_bytes)) != 0) std::abort();
        write_at(fd, random_bytes(rng, 65536), 0);
        write_at(fd, random_bytes(rng, 65536), static_cast<off_t>((audio_bytes - 65536) / 2));
        write_at(fd, random_bytes(rng, 65536), static_cast<off_t>(audio_bytes - 65536));
        ::close(fd);
      } else {
        const std::string path = folder + "/img" + std::to_string(i) + ".jpg";
        std::ofstream(path, std::ios::binary) << random_bytes(rng, 8192 + rng() % 57344);
        images.push_back(path);
      }
    }
    out.files = files;
    // Three archives of five images each; the last one holds another archive.
    const std::string work = temp_folder("corvale-scan-headline-zip");
    for (int z = 0; z < 3; ++z) {
      std::vector<std::pair<std::string, std::string>> entries;
      for (int e = 0; e < 5; ++e)
        entries.push_back({"cover" + std::to_string(e) + ".png", random_bytes(rng, 16384)});
      if (z == 2) {
        make_zip(work + "/inner.zip", {{"inner.png", random_bytes(rng, 16384)}});
        std::ifstream in(work + "/inner.zip", std::ios::binary);
        entries.push_back({"inner.zip", std::string(std::istreambuf_iterator<char>(in), {})});
        out.files += 1;
      }
      make_zip(out.root + "/RJ9" + std::to_string(z) + "0000.zip", entries);
      out.files += 5;
    }
    std::filesystem::remove_all(work);
    // The library's gigabytes are written back before anything is timed:
    // otherwise the writeback competes with the catalogue's syncs, more for
    // a scan that syncs at every checkpoint than for a floor that syncs a
    // few times.
    ::sync();
    return out;
  }
}

// The library of `files` files; the one of another count is deleted first,
// so that only one is on disk at a time. The last goes at exit with the
// static holding it.
const Library& library(uint64_t files) {
  static std::unique_ptr<Library> current;
  static uint64_t current_files = 0;
  if (!current || current_files != files) {
    current.reset();
    current = std::make_unique<Library>(generate_library(files));
    current_files = files;
  }
  return *current;
}

// Removes what the scan unpacked, so that every first scan unpacks again.
void remove_unpacked(const Library& lib) {
  for (int z = 0; z < 3; ++z)
    std::filesystem::remove_all(lib.root + "/RJ9" + std::to_string(z) + "0000");
}

double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

double maxrss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The CPU time (user and system, in clock ticks) of this process's threads
// named `name` so far, from /proc/self/task/*/stat.
double thread_cpu_ms(const std::string& name) {
  const double tick_ms = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  double total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string thread;
    if (!std::getline(comm, thread) || thread != name) continue;
    std::ifstream stat(task.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The fields after the name (which ends at the last ')'): state is the
    // first, utime the 12th and stime the 13th.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    double utime = 0, stime = 0;
    for (int k = 1; k <= 13 && rest >> field; ++k) {
      if (k == 12) utime = std::strtod(field.c_str(), nullptr);
      if (k == 13) stime = std::strtod(field.c_str(), nullptr);
    }
    total += (utime + stime) * tick_ms;
  }
  return total;
}

storage::Storage open_catalogue(const std::string& folder) {
  auto s = storage::open_storage(folder + "/catalog.sqlite", storage::StorageConfig{});
  if (!s.ok()) std::abort();
  return std::move(s).value();
}

struct ScanFigures {
  scan::ScanProgress progress;
  double writer_max_wait_ms = 0;
  double writer_cpu_ms = 0;  // the writer thread's CPU time during the scan
};

// One scan with a probe writer beside it.
ScanFigures run_scan(const storage::Storage& storage, const std::string& root,
                     benchmark::State& state) {
  auto scanner = scan::new_scanner(storage, scan::ScanOptions{});
  if (!scanner.ok()) std::abort();
  std::atomic<bool> done{false};
  std::atomic<int64_t> max_wait_ns{0};
  std::thread probe([&] {
    while (!done.load()) {
      auto began = std::chrono::steady_clock::now();
      auto r =
          storage::write_transaction(storage, [](sqlite3*) -> Result<int, storage::StorageError> {
            return 0;
          }).wait();
      int64_t took = (std::chrono::steady_clock::now() - began).count();
      if (r.ok() && took > max_wait_ns.load()) max_wait_ns = took;
      std::this_thread::sleep_for(5ms);
    }
  });
  const double writer_before = thread_cpu_ms(storage::kWriterThreadOsName);
  auto handle = scanner.value().start(root);
  if (!handle.ok()) std::abort();
  auto result = handle.value().wait();
  const double writer_cpu = thread_cpu_ms(storage::kWriterThreadOsName) - writer_before;
  done = true;
  probe.join();
  if (!result.ok()) {
    state.SkipWithError(scan::to_string(result.error()).c_str());
    return {};
  }
  return ScanFigures{std::move(result).value(), max_wait_ns.load() / 1e6, writer_cpu};
}

void report(benchmark::State& state, const ScanFigures& f, double seconds) {
  state.counters["files"] = static_cast<double>(f.progress.discovered);
  state.counters["files/s"] = seconds > 0 ? f.progress.discovered / seconds : 0;
  state.counters["peak_rss_mib"] = peak_rss_mib();
  state.counters["maxrss_mib"] = maxrss_mib();
  state.counters["largest_tx_files"] = static_cast<double>(f.progress.largest_transaction);
  state.counters["write_tx"] = static_cast<double>(f.progress.write_transactions);
  state.counters["writer_max_wait_ms"] = f.writer_max_wait_ms;
  // The least over the iterations so far, as least_ms.
  auto& least = state.counters["writer_cpu_ms"];
  least = least.value == 0 ? f.writer_cpu_ms : std::min<double>(least.value, f.writer_cpu_ms);
}

// The floor of a scan: 16 threads walk the tree (a shared stack of folders)
// and read, of every file, what the sample digest reads: the whole file up
// to 196608 bytes, else three 64 KiB blocks at the start, the middle and
// the end. Nothing is hashed or written.
constexpr int kFloorThreads = 16;
constexpr uint64_t kBlock = 65536;

// What floor 2 writes of a file the walk read.
struct FoundFile {
  std::string path;  // relative to the root
  int64_t size = 0;
  int64_t mtime_ns = 0;
  uint64_t sample = 0;  // stands in for the sample digest: a hash of what was read
};

uint64_t read_samples(const std::string& path, std::vector<char>& buf,
                      FoundFile* found = nullptr) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  struct stat st {};
  uint64_t read_bytes = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (found) {
      found->size = st.st_size;
      found->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    auto at = [&](uint64_t offset, uint64_t n) {
      const ssize_t r = ::pread(fd, buf.data(), n, static_cast<off_t>(offset));
      if (r > 0) read_bytes += static_cast<uint64_t>(r);
      if (found && r > 0)
        found->sample = found->sample * 1099511628211ULL ^
                        std::hash<std::string_view>{}(
                            std::string_view(buf.data(), static_cast<size_t>(r)));
    };
    if (size <= 3 * kBlock) {
      for (uint64_t offset = 0; offset < size; offset += kBlock)
        at(offset, std::min(kBlock, size - offset));
    } else {
      at(0, kBlock);
      at((size - kBlock) / 2, kBlock);
      at(size - kBlock, kBlock);
    }
  }
  ::close(fd);
  return read_bytes;
}

struct FloorFigures {
  uint64_t files = 0;
  uint64_t bytes = 0;
};

// `sink`, when given, receives the files of each folder as it is read.
FloorFigures parallel_sample_walk(
    const std::string& root,
    const std::function<void(std::vector<FoundFile>&&)>& sink = nullptr) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> folders{root};
  int busy = 0;
  std::atomic<uint64_t> files{0}, bytes{0};
  auto worker = [&] {
    std::vector<char> buf(kBlock);
    for (;;) {
      std::string folder;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return !folders.empty() || busy == 0; });
        if (folders.empty()) return;
        folder = std::move(folders.back());
        folders.pop_back();
        ++busy;
      }
      std::vector<std::string> found;
      std::vector<FoundFile> read;
      if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
          const std::string name = e->d_name;
          if (name == "." || name == "..") continue;
          const std::string path = folder + "/" + name;
          if (e->d_type == DT_DIR) {
            found.push_back(path);
          } else if (e->d_type == DT_REG) {
            files.fetch_add(1, std::memory_order_relaxed);
            if (sink) {
              FoundFile f;
              f.path = path.substr(root.size() + 1);
              bytes.fetch_add(read_samples(path, buf, &f), std::memory_order_relaxed);
              read.push_back(std::move(f));
            } else {
              bytes.fetch_add(read_samples(path, buf), std::memory_order_relaxed);
            }
          }
        }
        ::closedir(d);
      }
      if (sink && !read.empty()) sink(std::move(read));
      {
        std::lock_guard lock(mu);
        for (auto& f : found) folders.push_back(std::move(f));
        --busy;
      }
      cv.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kFloorThreads; ++t) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  return FloorFigures{files.load(), bytes.load()};
}

// Floor 2's writer: one thread on one plain connection to a catalogue made
// by open_storage (the real schema), with the pragmas every catalogue
// connection applies. It takes the walk's files as they come and writes
// them 10,000 files a transaction: for a first scan the rows the scan's
// upsert writes for a new file, for a rescan the update of an unchanged
// file's row (its scan epoch, by root and path key, as the scan finds it).
class FloorWriter {
 public:
  static constexpr size_t kFilesPerTransaction = 10000;

  FloorWriter(const std::string& catalogue, bool rescan) : rescan_(rescan) {
    if (sqlite3_open_v2(catalogue.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
      std::abort();
    if (!storage::apply_connection_pragmas(db_).ok()) std::abort();
    thread_ = std::thread([this] { run(); });
  }
  ~FloorWriter() { finish(); }

  void add(std::vector<FoundFile>&& files) {
    {
      std::lock_guard lock(mu_);
      for (auto& f : files) queue_.push_back(std::move(f));
    }
    cv_.notify_one();
  }

  // Waits for every file added to be written; the number written.
  uint64_t finish() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mu_);
        done_ = true;
      }
      cv_.notify_one();
      thread_.join();
      sqlite3_close_v2(db_);
    }
    return written_;
  }

 private:
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
      std::abort();
    return st;
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  static void step(sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    sqlite3_reset(st);
  }
  static void text(sqlite3_stmt* st, int i, std::string_view v) {
    sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  static void blob(sqlite3_stmt* st, int i, std::string_view v) {
    sqlite3_bind_blob(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }

  int64_t root_id() {
    sqlite3_stmt* find = prepare("SELECT id FROM library_root");
    int64_t id = 0;
    if (sqlite3_step(find) == SQLITE_ROW) id = sqlite3_column_int64(find, 0);
    sqlite3_finalize(find);
    if (id != 0) return id;
    sqlite3_stmt* add =
        prepare("INSERT INTO library_root(native_path,path_key,display_name) VALUES(?1,?1,?2)");
    blob(add, 1, scan::encode_path_blob("/floor"));
    text(add, 2, "floor");
    step(add);
    sqlite3_finalize(add);
    return sqlite3_last_insert_rowid(db_);
  }

  void write(const FoundFile& f, int64_t root, int64_t epoch) {
    const std::string key = scan::encode_path_blob(f.path);
    if (rescan_) {
      sqlite3_bind_int64(seen_, 1, root);
      blob(seen_, 2, key);
      sqlite3_bind_int64(seen_, 3, epoch);
      step(seen_);
      return;
    }
    const auto kind = scan::media_kind_for_extension(f.path);
    text(media_, 1, scan::media_kind_name(kind.value_or(scan::MediaKind::Image)));
    text(media_, 2, scan::file_title(f.path));
    sqlite3_bind_int64(media_, 3, 1700000000000);
    step(media_);
    const int64_t media_id = sqlite3_last_insert_rowid(db_);
    sqlite3_bind_int64(file_, 1, media_id);
    sqlite3_bind_int64(file_, 2, root);
    blob(file_, 3, key);
    text(file_, 4, scan::file_display_name(f.path));
    sqlite3_bind_int64(file_, 5, f.size);
    sqlite3_bind_int64(file_, 6, f.mtime_ns);
    sqlite3_bind_int64(file_, 7, epoch);
    step(file_);
    const int64_t file_id = sqlite3_last_insert_rowid(db_);
    uint64_t digest[2] = {f.sample, f.sample ^ static_cast<uint64_t>(file_id)};
    sqlite3_bind_int64(sample_, 1, file_id);
    text(sample_, 2, scan::kSampleAlgorithm);
    blob(sample_, 3, std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
    step(sample_);
    text(job_, 1, scan::scan_job_key(file_id, 1));
    sqlite3_bind_int64(job_, 2, file_id);
    step(job_);
  }

  void run() {
    const int64_t root = root_id();
    const int64_t epoch = rescan_ ? 3 : 2;
    media_ = prepare(
        "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) "
        "VALUES(?1,?2,?2,?3,?3)");
    file_ = prepare(
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
        "filesystem_id,byte_size,mtime_ns,scan_epoch,is_primary) "
        "VALUES(?1,?2,?3,?3,?4,NULL,?5,?6,?7,1)");
    sample_ = prepare(
        "INSERT INTO fingerprint(file_id,file_revision,algorithm,digest,is_full_file) "
        "VALUES(?1,1,?2,?3,0) ON CONFLICT DO NOTHING");
    job_ = prepare(
        "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,payload_json) "
        "VALUES(?1,?2,1,'scan','queued','{\"next_stages\":[\"thumbnail\",\"analysis\"]}') "
        "ON CONFLICT(idempotency_key) DO NOTHING");
    seen_ = prepare(
        "UPDATE file_entry SET scan_epoch=?3,state='present' WHERE root_id=?1 AND path_key=?2");
    size_t in_transaction = 0;
    std::deque<FoundFile> batch;
    for (;;) {
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return !queue_.empty() || done_; });
        if (queue_.empty()) break;
        batch.swap(queue_);
      }
      for (const FoundFile& f : batch) {
        if (in_transaction == 0) exec("BEGIN IMMEDIATE");
        write(f, root, epoch);
        ++written_;
        if (++in_transaction == kFilesPerTransaction) {
          exec("COMMIT");
          in_transaction = 0;
        }
      }
      batch.clear();
    }
    if (in_transaction > 0) exec("COMMIT");
    for (sqlite3_stmt* st : {media_, file_, sample_, job_, seen_}) sqlite3_finalize(st);
  }

  const bool rescan_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt *media_ = nullptr, *file_ = nullptr, *sample_ = nullptr, *job_ = nullptr,
               *seen_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<FoundFile> queue_;
  bool done_ = false;
  uint64_t written_ = 0;
  std::thread thread_;
};

// A new catalogue with the real schema, closed again: floor 2 writes it
// through its own plain connection.
std::string new_floor_catalogue(const std::string& folder) {
  storage::Storage s = open_catalogue(folder);
  storage::close_storage(s);
  return folder + "/catalog.sqlite";
}

// Seconds of one floor 2 pass (the walk and the writer beside it, until
// the last transaction has committed).
double floor2_pass(const std::string& root, const std::string& catalogue, bool rescan,
                   uint64_t& written) {
  auto began = std::chrono::steady_clock::now();
  FloorWriter writer(catalogue, rescan);
  parallel_sample_walk(root, [&](std::vector<FoundFile>&& files) { writer.add(std::move(files)); });
  written = writer.finish();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// Drops the pages of every file under `root` from the page cache.
void evict_library(const std::string& root) {
  ::nftw(
      root.c_str(),
      [](const char* path, const struct stat* st, int type, struct FTW*) {
        if (type != FTW_F || !S_ISREG(st->st_mode)) return 0;
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return 0;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
        return 0;
      },
      64, FTW_PHYS);
}

// Seconds of the floor of the library of state.range(0) files measured in
// this run (the least of its iterations); zero until BM_Floor has run.
// The cold floor is kept apart (state.range(1) is 1 for the Cold variants).
double& floor_seconds(const benchmark::State& state) {
  static std::map<std::pair<int64_t, int64_t>, double> seconds;
  return seconds[{state.range(0), state.range(1)}];
}

// The same for floor 2 of a first scan (rescan false) and of a rescan.
double& floor2_seconds(const benchmark::State& state, bool rescan) {
  static std::map<std::tuple<int64_t, int64_t, bool>, double> seconds;
  return seconds[{state.range(0), state.range(1), rescan}];
}

bool cold(const benchmark::State& state) { return state.range(1) == 1; }

void keep_least(double& kept, double seconds) {
  if (kept == 0 || seconds < kept) kept = seconds;
}

// The ratios of the least time of a scan's iterations so far over each
// floor's least time: the same statistic on both sides, so that one slow
// iteration on a shared machine weighs on neither.
void report_ratio(benchmark::State& state, double seconds, bool rescan) {
  static std::map<std::tuple<int64_t, int64_t, bool>, double> least;
  double& scan = least[{state.range(0), state.range(1), rescan}];
  keep_least(scan, seconds);
  state.counters["least_ms"] = scan * 1000;
  if (floor_seconds(state) > 0) state.counters["per_floor"] = scan / floor_seconds(state);
  if (floor2_seconds(state, rescan) > 0)
    state.counters["per_floor2"] = scan / floor2_seconds(state, rescan);
}

// Floor 2 of a first scan: every iteration writes into a new catalogue.
void BM_Floor2(benchmark::State& state) {
  const Library& lib = library(static_cast<uint64_t>(state.range(0)));
  remove_unpacked(lib);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string db = temp_folder("corvale-scan-headline-db");
    const std::string catalogue = new_floor_catalogue(db);
    if (cold(state)) evict_library(lib.root);
    state.ResumeTiming();
    uint64_t written = 0;
    const double seconds = floor2_pass(lib.root, catalogue, false, written);
    state.PauseTiming();
    keep_least(floor2_seconds(state, false), seconds);
    state.counters["files"] = static_cast<double>(written);
    state.counters["files/s"] = written / seconds;
    state.counters["maxrss_mib"] = maxrss_mib();
    std::filesystem::remove_all(db);
    state.ResumeTiming();
  }
}

// Floor 2 of an unchanged rescan: the catalogue holds floor 2's first-scan
// rows (written once, not timed); every iteration updates them.
void BM_Floor2Rescan(benchmark::State& state) {
  const Library& lib = library(static_cast<uint64_t>(state.range(0)));
  remove_unpacked(lib);
  const std::string db = temp_folder("corvale-scan-headline-db");
  const std::string catalogue = new_floor_catalogue(db);
  uint64_t written = 0;
  floor2_pass(lib.root, catalogue, false, written);
  for (auto _ : state) {
    if (cold(state)) {
      state.PauseTiming();
      evict_library(lib.root);
      state.ResumeTiming();
    }
    const double seconds = floor2_pass(lib.root, catalogue, true, written);
    keep_least(floor2_seconds(state, true), seconds);
    state.counters["files"] = static_cast<double>(written);
    state.counters["files/s"] = written / seconds;
  }
  std::filesystem::remove_all(db);
}

void BM_Floor(benchmark::State& state) {
  const Library& lib = library(static_cast<uint64_t>(state.range(0)));
  remove_unpacked(lib);
  for (auto _ : state) {
    if (cold(state)) {
      state.PauseTiming();
      evict_library(lib.root);
      state.ResumeTiming();
    }
    auto began = std::chrono::steady_clock::now();
    FloorFigures f = parallel_sample_walk(lib.root);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (floor_seconds(state) == 0 || seconds < floor_seconds(state)) floor_seconds(state) = seconds;
    state.counters["files"] = static_cast<double>(f.files);
    state.counters["files/s"] = f.files / seconds;
    state.counters["read_mib"] = static_cast<double>(f.bytes) / (1 << 20);
  }
}

void BM_FirstScan(benchmark::State& state) {
  const Library& lib = library(static_cast<uint64_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    remove_unpacked(lib);
    const std::string db = temp_folder("corvale-scan-headline-db");
    storage::Storage storage = open_catalogue(db);
    if (cold(state)) evict_library(lib.root);
    reset_peak_rss();
    state.ResumeTiming();
    auto began = std::chrono::steady_clock::now();
    ScanFigures f = run_scan(storage, lib.root, state);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.PauseTiming();
    report(state, f, seconds);
    report_ratio(state, seconds, false);
    state.counters["inserted"] = static_cast<double>(f.progress.inserted);
    storage::close_storage(storage);
    std::filesystem::remove_all(db);
    state.ResumeTiming();
  }
}

void BM_UnchangedRescan(benchmark::State& state) {
  const Library& lib = library(static_cast<uint64_t>(state.range(0)));
  remove_unpacked(lib);
  const std::string db = temp_folder("corvale-scan-headline-db");
  storage::Storage storage = open_catalogue(db);
  run_scan(storage, lib.root, state);  // the first scan, not timed
  for (auto _ : state) {
    if (cold(state)) {
      state.PauseTiming();
      evict_library(lib.root);
      state.ResumeTiming();
    }
    reset_peak_rss();
    auto began = std::chrono::steady_clock::now();
    ScanFigures f = run_scan(storage, lib.root, state);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.PauseTiming();
    report(state, f, seconds);
    report_ratio(state, seconds, true);
    state.counters["unchanged"] = static_cast<double>(f.progress.unchanged);
    state.ResumeTiming();
  }
  storage::close_storage(storage);
  std::filesystem::remove_all(db);
}

// The same tree through find and xxhsum (whole files, XXH128).
void BM_FindXxhsum(benchmark::State& state) {
  const Library& lib = library(static_cast<uint64_t>(state.range(0)));
  const std::string cmd =
      "find '" + lib.root + "' -type f -print0 | xargs -0 xxhsum -H2 > /dev/null";
  for (auto _ : state) {
    auto began = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("find | xxhsum failed");
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.counters["files/s"] = lib.files / seconds;
  }
}

bool page_cache_droppable() { return ::access("/proc/sys/vm/drop_caches", W_OK) == 0; }

// Per library size, in this order: floor 1, floor 2, the first scan, the
// rescan's floor 2 and the rescan with a warm cache, the same cold (where
// the page cache may be dropped), find + xxhsum; then the next size. The
// second argument is 1 for the cold variants.
[[maybe_unused]] const bool registered = [] {
  const bool with_cold = page_cache_droppable();
  for (uint64_t files : library_sizes()) {
    const auto n = static_cast<int64_t>(files);
    auto add = [n](const char* name, void (*fn)(benchmark::State&), int iterations,
                   int64_t cold) {
      benchmark::RegisterBenchmark(name, fn)
          ->Args({n, cold})
          ->Iterations(iterations)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    };
    add("BM_Floor", BM_Floor, 3, 0);
    add("BM_Floor2", BM_Floor2, 3, 0);
    add("BM_FirstScan", BM_FirstScan, 3, 0);
    add("BM_Floor2Rescan", BM_Floor2Rescan, 3, 0);
    add("BM_UnchangedRescan", BM_UnchangedRescan, 3, 0);
    if (with_cold) {
      add("BM_FloorCold", BM_Floor, 3, 1);
      add("BM_Floor2Cold", BM_Floor2, 3, 1);
      add("BM_FirstScanCold", BM_FirstScan, 3, 1);
      add("BM_Floor2RescanCold", BM_Floor2Rescan, 3, 1);
      add("BM_UnchangedRescanCold", BM_UnchangedRescan, 3, 1);
    }
    add("BM_FindXxhsum", BM_FindXxhsum, 2, 0);
  }
  return true;
}();

}  // namespace
