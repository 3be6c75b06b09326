// The layout journal runs against the plain steps they are made of.
//
// ApplyFolderOps: one batch of 1,000 folder ops (each work folder holds one
// small file with its catalogue entry) applied within one root by
// layout::apply, every op with its marker, move, rewrite and state write;
// the next iteration applies the batch that moves them back. ops/s.
// RewriteEntries: layout::rewrite_paths of one folder holding 100,000 file
// entries (groups of 400, each with its media items' revisions), moved
// there and back; rows/s. OneUpdate: the same rows rewritten by one UPDATE
// statement in one transaction (paths only), for comparison.
//
// The catalogues and the library lie in a scratch folder under $TMPDIR and
// are removed at exit: run with TMPDIR under build/.
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "organize/layout_run/layout_rewrite.h"
#include "organize/layout_run/layout_run.h"
#include "runtime/runtime.h"
#include "scan/path_blob.h"
#include "scratch_dir.h"
#include "storage/connection.h"
#include "storage/statement.h"
#include "storage/storage.h"

namespace {

namespace fs = std::filesystem;
namespace layout = corvale::organize::layout;
using corvale::bench::ScratchDir;
using corvale::storage::Statement;
using corvale::storage::StorageError;

// Used for the folders that are created, the ops in a batch and the rate, which have to agree:
// folder_batch names the folders by the same indices as the setup in ApplyFolderOps.
constexpr int kFolderOps = 1000;
constexpr int kEntries = 100000;

// Created on first use and destroyed at exit. The static libraries call this while they are being
// built, so they finish later and are destroyed earlier: their storage goes before the folder
// does.
const ScratchDir& scratch() {
  static const ScratchDir dir("corvale-layout-run");
  return dir;
}

// Lets a plain benchmark function run a coroutine to its end. The hand-over to the executor and
// back falls within the measured time.
template <class T>
T await(asio::awaitable<T> task) {
  auto done = std::make_shared<std::promise<T>>();
  auto future = done->get_future();
  auto body = [](asio::awaitable<T> t, std::shared_ptr<std::promise<T>> p) -> asio::awaitable<void> {
    p->set_value(co_await std::move(t));
  };
  asio::co_spawn(corvale::runtime::task_executor(), body(std::move(task), done), asio::detached);
  return future.get();
}

// Prints the error and aborts, since timings over a half-built catalogue would mean nothing. The
// write in OneUpdate passes through here as well.
void must(const corvale::Result<void, StorageError>& r) {
  if (!r) {
    std::fprintf(stderr, "bench setup failed: %s\n", corvale::storage::to_string(r.error()).c_str());
    std::abort();
  }
}

corvale::storage::Storage open_in(const std::string& folder) {
  fs::create_directories(folder);
  auto s = corvale::storage::open_storage(folder + "/catalog.sqlite", {});
  if (!s) std::abort();
  return std::move(s).value();
}

// One write transaction with no budget worth the name.
template <class F>
void write(const corvale::storage::Storage& s, F step) {
  // Waiting here keeps the caller's locals alive while the step runs, which is what allows the
  // steps below to capture by reference.
  must(corvale::storage::write_transaction(s, std::move(step), std::chrono::minutes(5)).wait());
}

struct Library {
  corvale::storage::Storage storage;
  std::string root;
  int64_t root_id = 0;
};

// A root in `folder` whose entries are `rels` (made on disk when `files`).
Library library(const std::string& folder, const std::vector<std::string>& rels, bool files) {
  // The root id 1 has to match the id written out in the INSERT statements below and in
  // folder_batch, and the root passed to rewrite_paths.
  Library lib{open_in(folder), folder + "/lib", 1};
  fs::create_directories(lib.root);
  // Without files only the catalogue rows are made, which is enough for the benchmarks that
  // rewrite paths and spares them 100,000 files on disk.
  if (files)
    for (const std::string& rel : rels) {
      fs::create_directories(fs::path(lib.root + "/" + rel).parent_path());
      std::ofstream(lib.root + "/" + rel) << "track";
    }
  // All the rows go into one transaction, with each statement prepared once and reused, so the
  // setup does not pay for a commit or a prepare per entry.
  write(lib.storage, [&](sqlite3* db) -> corvale::Result<void, StorageError> {
    auto root = TRY(Statement::prepare(
        db, "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,?1,?1,'lib')"));
    root.bind_blob(1, std::string_view(corvale::scan::encode_path_blob(lib.root)));
    TRY(root.run());
    TRY(corvale::storage::exec_batch(db, "INSERT INTO work(id,title) VALUES(1,'W')"));
    auto media = TRY(Statement::prepare(
        db, "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,updated_ms) "
            "VALUES(1,'audio','t','t',1,1)"));
    // The media id comes from last_insert_rowid(), so this has to run straight after its
    // media_item insert. Another insert between the two would link the entry to the wrong id.
    auto entry = TRY(Statement::prepare(
        db, "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,mtime_ns,"
            "is_primary,state) VALUES(last_insert_rowid(),1,?1,?1,'x',5,1,1,'present')"));
    for (const std::string& rel : rels) {
      media.reset();
      TRY(media.run());
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // reset comes before the bind.
      entry.reset();
      entry.bind_blob(1, std::string_view(corvale::scan::encode_path_blob(rel)));
      TRY(entry.run());
    }
    return {};
  });
  return lib;
}

// A batch of the folder moves `from/work i` -> `to/work i` (or back); its id.
int64_t folder_batch(const Library& lib, bool forward) {
  int64_t id = 0;
  write(lib.storage, [&](sqlite3* db) -> corvale::Result<void, StorageError> {
    TRY(corvale::storage::exec_batch(db, "INSERT INTO organize_batch(created_ms,template) VALUES(1,'{title}')"));
    // Read before the ops are inserted, as each of those inserts changes the last row id.
    id = sqlite3_last_insert_rowid(db);
    auto op = TRY(Statement::prepare(
        db, "INSERT INTO organize_op(batch_id,seq,kind,work_id,root_id,from_rel,to_rel) "
            "VALUES(?1,?2,'move_dir',1,1,?3,?4)"));
    for (int i = 0; i < kFolderOps; ++i) {
      const std::string a = "from/work " + std::to_string(i), b = "to/work " + std::to_string(i);
      op.reset();
      op.bind(1, id).bind(2, int64_t{i});
      // Going back swaps the two ends: op 7 moves "from/work 7" to "to/work 7" forward, and the
      // reverse otherwise.
      op.bind_blob(3, std::string_view(corvale::scan::encode_path_blob(forward ? a : b)));
      op.bind_blob(4, std::string_view(corvale::scan::encode_path_blob(forward ? b : a)));
      TRY(op.run());
    }
    return {};
  });
  return id;
}

void ApplyFolderOps(benchmark::State& state) {
  // Static, so the folders and their catalogue are made once even if the function is called again.
  static const Library lib = [] {
    std::vector<std::string> rels;
    for (int i = 0; i < kFolderOps; ++i) rels.push_back("from/work " + std::to_string(i) + "/track.wav");
    // The parent of the destinations exists before the first op, so the first iteration does not
    // differ from the others by having to create it.
    fs::create_directories(scratch().path() + "/ops/lib/to");
    return library(scratch().path() + "/ops", rels, true);
  }();
  layout::RunOptions options;
  options.marker_folder = scratch().path() + "/ops/layout-journal";
  bool forward = true;
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration gets a batch of its own in the direction that fits where the folders now lie.
    // Writing it is setup and is left out of the time.
    const int64_t batch = folder_batch(lib, forward);
    state.ResumeTiming();
    auto view = await(layout::apply(lib.storage, batch, options));
    if (!view || view->state != "done") state.SkipWithError("apply failed");
    forward = !forward;
  }
  // The counter is divided by the elapsed time: 4 iterations in 2 seconds give 2,000 ops/s.
  state.counters["ops/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFolderOps,
                                               benchmark::Counter::kIsRate);
}
// An even number of iterations ends with the folders back under "from", where a further call,
// which starts with forward set, expects them.
BENCHMARK(ApplyFolderOps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// Shared by RewriteEntries and OneUpdate, so each has to leave the entries under "big" when it
// ends.
const Library& entries_library() {
  static const Library lib = [] {
    std::vector<std::string> rels;
    rels.reserve(kEntries);
    // The entries spread over 50 disc folders of 2,000 tracks each: i = 123 gives "big/disc
    // 23/track 123.flac".
    for (int i = 0; i < kEntries; ++i) rels.push_back("big/disc " + std::to_string(i % 50) + "/track " + std::to_string(i) + ".flac");
    return library(scratch().path() + "/rows", rels, false);
  }();
  return lib;
}

void RewriteEntries(benchmark::State& state) {
  const Library& lib = entries_library();
  bool forward = true;
  for (auto _ : state) {
    auto done = await(layout::rewrite_paths(lib.storage, 1, forward ? "big" : "moved/big", forward ? "moved/big" : "big", true));
    if (!done) state.SkipWithError("rewrite failed");
    forward = !forward;
  }
  // After an odd number of iterations the entries lie under "moved/big". They are moved back after
  // the timed loop, so the next benchmark finds them under "big".
  if (!forward) (void)await(layout::rewrite_paths(lib.storage, 1, "moved/big", "big", true));
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kEntries,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(RewriteEntries)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

void OneUpdate(benchmark::State& state) {
  const Library& lib = entries_library();
  bool forward = true;
  for (auto _ : state) {
    const std::string from = corvale::scan::encode_path_blob(forward ? "big" : "moved/big");
    const std::string to = corvale::scan::encode_path_blob(forward ? "moved/big" : "big");
    const std::string prefix = corvale::scan::folder_prefix_blob(from);
    write(lib.storage, [&](sqlite3* db) -> corvale::Result<void, StorageError> {
      // Keeps the part of the path after the old folder and puts the new folder before it:
      // "big/disc 0/track 0.flac" becomes "moved/big/disc 0/track 0.flac". On blobs, length and
      // substr count bytes. Joining with || yields text, hence the cast back to BLOB. Both
      // assignments read the row's old relative_path, so path_key gets the same new value.
      auto st = TRY(Statement::prepare(
          db, "UPDATE file_entry SET relative_path=CAST(?2||substr(relative_path,length(?3)+1) AS BLOB),"
              "path_key=CAST(?2||substr(relative_path,length(?3)+1) AS BLOB) WHERE root_id=1 AND "
              "(relative_path=?3 OR substr(relative_path,1,length(?4))=?4)"));
      st.bind_blob(2, std::string_view(to)).bind_blob(3, std::string_view(from)).bind_blob(4, std::string_view(prefix));
      return st.run();
    });
    forward = !forward;
  }
  if (!forward) (void)await(layout::rewrite_paths(lib.storage, 1, "moved/big", "big", true));
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kEntries,
                                                benchmark::Counter::kIsRate);
}
// The same fixed iteration count as RewriteEntries, so both benchmarks make two trips there and
// back over the same rows.
BENCHMARK(OneUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace
