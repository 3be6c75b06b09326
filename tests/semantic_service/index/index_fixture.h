// A catalogue and a semantic service over it for the index tests: files,
// analysis runs and embeddings written through the catalogue's own triggers,
// a vectors folder of the test's own and a budget whose timer is the test's.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "resources_budget/budget.h"
#include "semantic/config/semantic_config.h"
#include "semantic/vecstore/vecstore.h"
#include "semantic_service/index/vector_table.h"
#include "storage/statement.h"
#include "storage/storage.h"
#include "support/temp_dir.h"
#include "support/ticking_clock.h"
#include "support/writer_sql.h"
#include "worker/semantic_client/semantic_service.h"

namespace corvale::semantic_service::testing {

using corvale::testing::writer_exec;
using corvale::testing::writer_insert;
using corvale::testing::writer_query_int64;

// 768 floats, little-endian, as the catalogue stores them.
inline storage::Blob blob_of(const std::vector<float>& values) {
  storage::Blob out(values.size() * 4);
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// A vector of norm `norm` pointing along a direction picked by `seed`.
inline std::vector<float> vector_of(int seed, float norm = 1.0f) {
  std::vector<float> v(768);
  double sum = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i + 1) * (seed + 1)));
    sum += double(v[i]) * v[i];
  }
  const double scale = norm / std::sqrt(sum);
  for (float& x : v) x = static_cast<float>(x * scale);
  return v;
}

// The budget's next looks, run when the test says.
class ManualTimer {
 public:
  void add(std::function<void()> fn) {
    std::lock_guard lock(mu_);
    pending_.push_back(std::move(fn));
  }
  size_t waiting() {
    std::lock_guard lock(mu_);
    return pending_.size();
  }
  void run_all() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard lock(mu_);
      now.swap(pending_);
    }
    for (auto& fn : now) fn();
  }

 private:
  std::mutex mu_;
  std::vector<std::function<void()>> pending_;
};

class IndexFixture : public ::testing::Test {
 protected:
  IndexFixture() {
    resources_budget::BudgetDeps deps;
    deps.clock = system_clock();
    deps.machine_facts = [] { return probes::MachineFacts{32768, 8}; };
    deps.energy_saver_on = [] { return false; };
    deps.memory_env = [] { return std::optional<std::string>("16384"); };
    deps.logical_processors = [] { return uint64_t{8}; };
    deps.sleep = [](std::chrono::milliseconds) {};
    deps.schedule = [timer = timer_](std::chrono::milliseconds, std::function<void()> fn) {
      timer->add(std::move(fn));
    };
    budget_ = std::make_unique<resources_budget::ResourceBudget>(std::move(deps));
    // The service's writes (a batch of 256 vectors at a time) run their
    // budgets on the unhurried clock: none of these tests is about a budget,
    // and a loaded machine under the sanitizers rolled such a batch back.
    storage::StorageConfig config;
    config.clock = std::make_shared<corvale::testing::UnhurriedClock>();
    storage_.emplace(MUST(storage::open_storage(dir_ / "catalog.sqlite", config)));
    service_ = make_service("vision-1");
    writer_exec(storage(),
                "INSERT INTO library_root(id,native_path,path_key,display_name) "
                "VALUES(1,x'2F00',x'2F00','root');"
                "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,"
                "manifest_json) VALUES('siglip','onnx','s','1','MIT','{}')");
  }

  // A service of the configuration named by `model` (its vision model's
  // hash), on the same catalogue, vectors folder and budget.
  std::unique_ptr<worker::SemanticService> make_service(const std::string& model,
                                                        std::string folder = "") {
    records::semantic::Config config;
    config.vision_path = "/pack/vision.onnx";
    config.vision_sha256 = model;
    auto s = std::make_unique<worker::SemanticService>(
        config, folder.empty() ? vectors_folder() : folder, *storage_);
    s->budget = budget_.get();
    s->clock = clock_;
    return s;
  }

  const storage::Storage& storage() const { return *storage_; }
  worker::SemanticService& service() { return *service_; }
  std::string vectors_folder() const { return dir_ / "vectors"; }
  std::string space() const { return semantic::semantic_config_digest(service_->config); }
  std::string table_name() const { return vector_table_name(space()); }

  // A media item with one file at `revision`; returns the file id.
  int64_t add_file(int64_t revision = 1) {
    const int64_t media = writer_insert(
        storage(),
        "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) "
        "VALUES('image','p','p',1,1)");
    const std::string n = std::to_string(media);
    return writer_insert(storage(),
                         "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,"
                         "display_name,byte_size,mtime_ns,revision) VALUES(" +
                             n + ",1,x'" + hex(media) + "',x'" + hex(media) + "','p',1,1," +
                             std::to_string(revision) + ")");
  }
  int64_t media_of(int64_t file) {
    return writer_query_int64(storage(),
                              "SELECT media_id FROM file_entry WHERE id=" + std::to_string(file));
  }

  // A SigLIP run of `file` at `revision`.
  int64_t add_run(int64_t file, int64_t revision = 1, bool active = true) {
    return writer_insert(storage(),
                         "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,"
                         "config_digest,provider,precision,active,completed_ms,elapsed_ms) "
                         "VALUES(" +
                             std::to_string(file) + "," + std::to_string(revision) +
                             ",'vision.siglip','siglip','d" + std::to_string(++runs_) +
                             "','cpu','f32'," + (active ? "1" : "0") + ",1,1)");
  }

  // `count` embeddings of `run` in `space_id`, all holding `bytes`; their ids.
  std::vector<int64_t> add_embeddings(int64_t run, const std::string& space_id,
                                      const storage::Blob& bytes, int count = 1,
                                      const std::string& dtype = "f32") {
    const int64_t dimension = dtype == "f16" ? int64_t(bytes.size() / 2) : int64_t(bytes.size() / 4);
    auto r = storage::write_transaction(
                 storage(),
                 [&](sqlite3* db) -> Result<std::vector<int64_t>, storage::StorageError> {
                   std::vector<int64_t> ids;
                   auto st = TRY(storage::Statement::prepare(
                       db,
                       "INSERT INTO embedding(run_id,ordinal,space_id,dimension,dtype,vector) "
                       "VALUES(?1,?2,?3,?4,?5,?6)"));
                   for (int i = 0; i < count; ++i) {
                     st.reset();
                     st.bind(1, run).bind(2, int64_t{ordinal_++}).bind(3, space_id);
                     st.bind(4, dimension).bind(5, dtype).bind_blob(6, bytes);
                     TRY(st.run());
                     ids.push_back(sqlite3_last_insert_rowid(db));
                   }
                   return ids;
                 },
                 corvale::testing::kFixtureWriteBudget)
                 .wait();
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : storage::to_string(r.error()));
    return r.ok() ? *r : std::vector<int64_t>{};
  }
  // One embedding of an active run of a new file's current revision.
  int64_t add_live_embedding(const std::vector<float>& values) {
    const int64_t file = add_file();
    return add_embeddings(add_run(file), space(), blob_of(values)).at(0);
  }
  void delete_embedding(int64_t id) {
    writer_exec(storage(), "DELETE FROM embedding WHERE id=" + std::to_string(id));
  }
  int64_t pending() {
    return writer_query_int64(storage(),
                              "SELECT count(*) FROM vector_outbox WHERE applied_ms IS NULL AND "
                              "space_id='" + space() + "'");
  }
  int64_t outbox_rows() {
    return writer_query_int64(storage(), "SELECT count(*) FROM vector_outbox WHERE space_id='" +
                                             space() + "'");
  }
  void mark_everything_applied() {
    writer_exec(storage(), "UPDATE vector_outbox SET applied_ms=1");
  }

  // The table of the service's configuration as the store has it now.
  semantic::vecstore::Store connect_store() {
    return MUST(semantic::vecstore::Store::connect(vectors_folder()));
  }
  // (embedding_id, media_id, distance x 1e4 rounded) of every row, nearest to
  // `query` first: a fingerprint of the table's content.
  std::vector<std::vector<int64_t>> table_rows(const std::vector<float>& query = vector_of(99)) {
    auto store = connect_store();
    auto table = MUST(store.open_table(table_name()));
    std::vector<std::vector<int64_t>> out;
    for (const auto& batch : MUST(table.nearest(query, {100'000, 1, 1})))
      for (size_t i = 0; i < batch.size(); ++i)
        out.push_back({batch.embedding_id[i], batch.media_id[i],
                       static_cast<int64_t>(std::lround(batch.distance[i] * 1e4))});
    return out;
  }

  corvale::testing::TempDir dir_;
  std::shared_ptr<ManualTimer> timer_ = std::make_shared<ManualTimer>();
  std::shared_ptr<corvale::testing::TickingClock> clock_ =
      std::make_shared<corvale::testing::TickingClock>();
  std::unique_ptr<resources_budget::ResourceBudget> budget_;
  std::optional<storage::Storage> storage_;
  std::unique_ptr<worker::SemanticService> service_;

 private:
  static std::string hex(int64_t v) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (int i = 15; i >= 0; --i) s += digits[(v >> (4 * i)) & 0xF];
    return s;
  }
  int runs_ = 0;
  int ordinal_ = 0;
};

}  // namespace corvale::semantic_service::testing
