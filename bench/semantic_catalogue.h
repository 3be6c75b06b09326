// The catalogue the semantic benchmarks search and replay: image files with
// one active SigLIP run each and `per_file` embeddings a run, unit vectors
// scattered around 1,024 random centres (a fixed seed, so every run writes
// the same vectors), written as the catalogue stores them. The rows as the
// sync stores them are appended to `rows`. Runs inside one write
// transaction.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/result.h"
#include "semantic/vecstore/vecstore.h"
#include "storage/statement.h"
#include "storage/storage_error.h"

namespace corvale::bench {

// Fills the catalogue from parent to child: one root and one processor, then for each file a media
// item, a file entry, a run and its embeddings, each child bound to the rowid its parent has just
// received. Every vector goes both into the embedding table and into `rows` under the same rowid,
// so a vector table merged from `rows` lines up with the catalogue. The first failing statement
// returns its error, and `rows` then keeps what was appended before it.
inline Result<void, storage::StorageError> write_clustered_catalogue(
    sqlite3* db, int files, int per_file, const std::string& space,
    std::vector<semantic::vecstore::VectorRow>& rows) {
  namespace vs = semantic::vecstore;
  constexpr int kCentres = 1024;

  TRY(storage::exec_batch(
      db,
      "INSERT INTO library_root(id,native_path,path_key,display_name) "
      "VALUES(1,x'2F00',x'2F00','root');"
      "INSERT INTO processor(id,engine,model_name,model_revision,"
      "license_spdx,manifest_json) VALUES('siglip','onnx','s','1','MIT','{}')"));
  // Centres, picks and noise all draw from this one generator, so adding, dropping or reordering a
  // draw changes every later vector.
  std::mt19937_64 rng(20261220);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> centres(std::size_t(kCentres) * vs::kDimension);
  for (float& x : centres) x = normal(rng);
  std::uniform_int_distribution<int> pick(0, kCentres - 1);
  // The centres are scaled by 1/sqrt(kDimension) below, which gives them a length near 1, while
  // the noise has a length near 0.5. Two vectors of one centre thus have a cosine of about 1 /
  // 1.25 = 0.8.
  std::normal_distribution<float> noise(0.0f, 0.5f / std::sqrt(float(vs::kDimension)));

  auto media = TRY(storage::Statement::prepare(
      db,
      "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) "
      "VALUES('image','p','p',1,1)"));
  auto file = TRY(storage::Statement::prepare(
      db,
      "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
      "byte_size,mtime_ns) VALUES(?1,1,?2,?2,'p',1,1)"));
  auto run = TRY(storage::Statement::prepare(
      db,
      "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,"
      "provider,precision,completed_ms,elapsed_ms) VALUES(?1,1,'vision.siglip','siglip',"
      "'d','cpu','f32',1,1)"));
  // The 768 is written out in the SQL and has to agree with vs::kDimension.
  auto embedding = TRY(storage::Statement::prepare(
      db,
      "INSERT INTO embedding(run_id,ordinal,space_id,dimension,dtype,vector) "
      "VALUES(?1,?2,?3,768,'f32',?4)"));
  storage::Blob bytes(vs::kVectorBytes);
  for (int f = 0; f < files; ++f) {
    media.reset();
    TRY(media.run());
    // Kept in a variable because the next insert replaces the connection's last rowid.
    const std::int64_t media_id = sqlite3_last_insert_rowid(db);
    file.reset();
    const std::string name = "f" + std::to_string(f);
    file.bind(1, media_id).bind_blob(2, std::string_view(name));
    TRY(file.run());
    run.reset();
    run.bind(1, sqlite3_last_insert_rowid(db));
    TRY(run.run());
    const std::int64_t run_id = sqlite3_last_insert_rowid(db);
    for (int e = 0; e < per_file; ++e) {
      std::vector<float> v(vs::kDimension);
      const float* c = centres.data() + std::size_t(pick(rng)) * vs::kDimension;
      double norm = 0;
      for (std::size_t i = 0; i < v.size(); ++i) {
        v[i] = c[i] / std::sqrt(float(vs::kDimension)) + noise(rng);
        norm += double(v[i]) * v[i];
      }
      for (float& x : v) x = float(x / std::sqrt(norm));
      std::memcpy(bytes.data(), v.data(), bytes.size());
      embedding.reset();
      embedding.bind(1, run_id).bind(2, std::int64_t{e}).bind(3, space).bind_blob(4, bytes);
      TRY(embedding.run());
      // The move comes last, as the blob was copied from `v` above.
      rows.push_back(vs::VectorRow{sqlite3_last_insert_rowid(db), media_id, std::move(v)});
    }
  }
  return {};
}

}  // namespace corvale::bench
