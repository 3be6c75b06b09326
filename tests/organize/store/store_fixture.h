// A catalogue for the evidence store tests, opened by the storage engine in
// a temporary folder, with writers for the rows the store reads, the store's
// calls run in one write transaction each, and readers of what they left.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "organize/evidence/evidence.h"
#include "organize/store/apply.h"
#include "organize/store/evidence_write.h"
#include "storage/statement.h"
#include "storage/storage.h"
#include "support/sql_literals.h"
#include "support/storage_errors.h"
#include "support/temp_dir.h"
#include "support/writer_sql.h"

namespace corvale::organize::testing {

using corvale::testing::sql_text;
using corvale::testing::storage_error_text;

// A work_evidence row as stored, in table order without the work.
struct StoredRow {
  int64_t id = 0;
  std::string field, value, value_key, source;
  int64_t confidence_bp = 0;
  std::string status, detail;
  int64_t updated_ms = 0;
  // Compares each member, id and updated_ms included, so an expected row has to carry the id its
  // insert returned and the exact time.
  friend bool operator==(const StoredRow&, const StoredRow&) = default;
};

// Sits in the same namespace as StoredRow so that gtest finds it when it prints a failed
// comparison. The brackets and quotes keep an empty value_key or detail visible.
inline std::ostream& operator<<(std::ostream& out, const StoredRow& r) {
  return out << "{" << r.id << " " << r.field << " " << r.value << " [" << r.value_key << "] "
             << r.source << " " << r.confidence_bp << " " << r.status << " '" << r.detail << "' "
             << r.updated_ms << "}";
}

inline EvidenceCandidate candidate(EvidenceField field, const std::string& value,
                                   uint32_t confidence_bp,
                                   EvidenceSource source = EvidenceSource::folder,
                                   const std::string& detail = "") {
  // The initialiser is positional, in the order value, value_key, detail, confidence_bp, source,
  // field, which is not the order of the parameters above. A change to the struct's member order
  // has to be followed here.
  return EvidenceCandidate{value, fold_name_key(value), detail, confidence_bp, source, field};
}

// gtest builds a new fixture object for each test, so every test starts with its own folder and
// database file. Rows are seeded with raw SQL through the small writers, the store's calls run
// through write(), and the readers turn what is left into strings and vectors that compare and
// print easily.
class StoreCatalogue : public ::testing::Test {
 protected:
  // `clock`: the one the writes' budgets run on (the real one unless given).
  explicit StoreCatalogue(std::shared_ptr<const corvale::Clock> clock = nullptr)
      : storage_(open(std::move(clock))) {}

  // Runs `body(db)` as one write transaction with the fixture budget.
  template <class F>
  auto write(F body) {
    // wait() blocks until the transaction has a result, which is what lets the bodies below
    // capture their caller's arguments by reference.
    return storage::write_transaction(storage_, std::move(body),
                                      corvale::testing::kFixtureWriteBudget)
        .wait();
  }

  void exec(const std::string& sql) { corvale::testing::writer_exec(storage_, sql); }
  int64_t insert(const std::string& sql) { return corvale::testing::writer_insert(storage_, sql); }
  int64_t query_int(const std::string& sql) {
    return corvale::testing::writer_query_int64(storage_, sql);
  }
  std::string query_text(const std::string& sql) {
    return corvale::testing::writer_query_text(storage_, sql);
  }

  int64_t work(const std::string& title = "w", std::optional<int64_t> org = std::nullopt) {
    // A missing organization is spliced in as the bare word NULL, not as quoted text, so the
    // column is null and circle_of() gives "NULL" for the work.
    return insert("INSERT INTO work(title,organization_id) VALUES(" + sql_text(title) + "," +
                  (org ? std::to_string(*org) : "NULL") + ")");
  }
  int64_t media(int64_t work_id) {
    // Two media of one work differ in nothing but their id; the titles and times are fixed.
    return insert(
        "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,updated_ms) "
        "VALUES(" +
        std::to_string(work_id) + ",'audio','t','t',1,1)");
  }
  int64_t org(const std::string& name, const std::string& kind = "circle") {
    return insert("INSERT INTO organization(name,kind) VALUES(" + sql_text(name) + "," +
                  sql_text(kind) + ")");
  }
  int64_t contributor(const std::string& name, const std::string& kind = "person",
                      const std::string& aliases_json = "[]") {
    return insert("INSERT INTO contributor(name,kind,aliases_json) VALUES(" + sql_text(name) + "," +
                  sql_text(kind) + "," + sql_text(aliases_json) + ")");
  }
  int64_t tag(const std::string& ns, const std::string& key, const std::string& display) {
    // The key is stored as given and not folded from the display name, so the caller chooses
    // whether the two agree.
    return insert("INSERT INTO tag(namespace,canonical_key,display_name) VALUES(" + sql_text(ns) +
                  "," + sql_text(key) + "," + sql_text(display) + ")");
  }
  void manual_tag(int64_t media_id, int64_t tag_id, int accepted, int64_t updated_ms = 1) {
    // The statement names no columns, so the values must follow the table's own order, and a
    // column added to manual_tag makes this insert fail until a value is added here.
    exec("INSERT INTO manual_tag VALUES(" + std::to_string(media_id) + "," +
         std::to_string(tag_id) + "," + std::to_string(accepted) + "," +
         std::to_string(updated_ms) + ")");
  }
  // A stored evidence row; the key is fold_name_key(value).
  int64_t evidence(int64_t work_id, const std::string& field, const std::string& value,
                   const std::string& source, int64_t confidence_bp, const std::string& status,
                   const std::string& detail = "", int64_t updated_ms = 1) {
    // Field, source and status go in as their stored text, not through the enums. The default time
    // of 1 lies far below the start of clock_, so a row later stamped from that clock is easy to
    // tell from a seeded one.
    return insert(
        "INSERT INTO work_evidence(work_id,field,value,value_key,source,confidence_bp,status,"
        "detail,updated_ms) VALUES(" +
        std::to_string(work_id) + "," + sql_text(field) + "," + sql_text(value) + "," +
        sql_text(fold_name_key(value)) + "," + sql_text(source) + "," +
        std::to_string(confidence_bp) + "," + sql_text(status) + "," + sql_text(detail) + "," +
        std::to_string(updated_ms) + ")");
  }

  Result<EvidenceWriteCounts, storage::StorageError> write_evidence(
      int64_t work_id, std::vector<EvidenceCandidate> candidates,
      const std::string& signature = "sig") {
    return write([&](sqlite3* db) {
      return write_work_evidence(db, work_id, candidates, signature, *clock_);
    });
  }
  Result<ApplyOutcome, storage::StorageError> apply(int64_t work_id) {
    // The call gets no candidates, just the work id, so the evidence has to be in the database
    // already, through evidence() or write_evidence().
    return write([&](sqlite3* db) { return apply_accepted_evidence(db, work_id, *clock_); });
  }
  Result<bool, storage::StorageError> unapply(int64_t work_id, const std::string& field,
                                              const std::string& value) {
    // The return type is spelled out because the body returns both a plain bool and, through TRY,
    // an error.
    return write([&](sqlite3* db) -> Result<bool, storage::StorageError> {
      // The value is passed twice, folded as the key and as written. Success is reported as true
      // and failure as an error, so the bool is never false.
      TRY(unapply_evidence(db, work_id, field, fold_name_key(value), value));
      return true;
    });
  }

  // The work's evidence rows by id.
  std::vector<StoredRow> rows(int64_t work_id) {
    // Reads through write() as well, so it runs in a transaction of its own after the earlier
    // calls have finished.
    auto r = write([work_id](sqlite3* db) -> Result<std::vector<StoredRow>, storage::StorageError> {
      auto st = TRY(storage::Statement::prepare(
          db,
          "SELECT id,field,value,value_key,source,confidence_bp,status,detail,updated_ms FROM "
          "work_evidence WHERE work_id=?1 ORDER BY id"));
      // Parameters count from 1, while the columns read below count from 0.
      st.bind(1, work_id);
      return st.collect_rows([](storage::Statement& s) -> Result<StoredRow, storage::StorageError> {
        // The positions follow the SELECT list, which follows StoredRow's members. A new column
        // has to be added in all three places.
        return StoredRow{TRY(s.integer(0)), TRY(s.text(1)), TRY(s.text(2)),
                         TRY(s.text(3)),    TRY(s.text(4)), TRY(s.integer(5)),
                         TRY(s.text(6)),    TRY(s.text(7)), TRY(s.integer(8))};
      });
    });
    // gtest evaluates the streamed message only when the check fails, so error() is not called on
    // a good result.
    EXPECT_TRUE(r.ok()) << storage_error_text(r.error());
    // A failed read has already marked the test as failed; the empty vector lets it run on without
    // touching a missing value.
    return r.ok() ? *r : std::vector<StoredRow>{};
  }

  // Every row of `sql`, its columns joined by '|', rows in query order.
  std::vector<std::string> lines(const std::string& sql) {
    auto r = write([sql](sqlite3* db) -> Result<std::vector<std::string>, storage::StorageError> {
      auto st = TRY(storage::Statement::prepare(db, sql));
      std::vector<std::string> out;
      while (TRY(st.step())) {
        std::string line;
        // The count comes from the statement, so any SELECT works without a row type.
        for (int c = 0; c < sqlite3_column_count(st.get()); ++c) {
          if (c > 0) line += "|";
          // NULL is written as a word to keep it apart from empty text: the columns 'a', NULL and
          // '' give "a|NULL|".
          line += st.column_is_null(c) ? "NULL" : std::string(st.column_text(c));
        }
        out.push_back(line);
      }
      return out;
    });
    EXPECT_TRUE(r.ok()) << sql << ": " << storage_error_text(r.error());
    return r.ok() ? *r : std::vector<std::string>{};
  }

  // The work's circle name, "NULL" without one.
  std::string circle_of(int64_t work_id) {
    // The inner SELECT stands as a scalar value, so finding no row makes it null instead of
    // leaving the query without a result. An unknown work id therefore also gives "NULL".
    return query_text(
        "SELECT coalesce((SELECT o.name FROM work w JOIN organization o ON o.id=w.organization_id "
        "WHERE w.id=" +
        std::to_string(work_id) + "),'NULL')");
  }
  // "person name|role" of the work's credits, by name.
  std::vector<std::string> credits(int64_t work_id) {
    // A contributor with two roles gives two lines. Sorting by name and role makes the result
    // independent of the order in which credits were written.
    return lines(
        "SELECT c.name,wc.role FROM work_credit wc JOIN contributor c ON c.id=wc.contributor_id "
        "WHERE wc.work_id=" +
        std::to_string(work_id) + " ORDER BY c.name,wc.role");
  }
  // "media|namespace|key|accepted|updated_ms" of the manual tags of the work's media.
  std::vector<std::string> media_tags(int64_t work_id) {
    return lines(
        "SELECT m.media_id,t.namespace,t.canonical_key,m.accepted,m.updated_ms FROM manual_tag m "
        "JOIN tag t ON t.id=m.tag_id JOIN media_item i ON i.id=m.media_id WHERE i.work_id=" +
        std::to_string(work_id) + " ORDER BY m.media_id,t.id");
  }
  // "namespace|key|display" of every tag, by id.
  std::vector<std::string> tags() {
    return lines("SELECT namespace,canonical_key,display_name FROM tag ORDER BY id");
  }
  // "signature|analyzed_ms" of the work, none without a row.
  std::vector<std::string> organized(int64_t work_id) {
    return lines("SELECT signature,analyzed_ms FROM work_organized WHERE work_id=" +
                 std::to_string(work_id));
  }

  const storage::Storage& storage() const { return storage_; }

  // Supplies the time to the store's calls. It is separate from the constructor's `clock`, which
  // goes into the storage configuration, so moving this one leaves the transaction budgets alone.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(1'700'000'000'000);

 private:
  // Runs in the constructor's initialiser list, before storage_ exists, so it may use dir_ but not
  // storage_.
  storage::Storage open(std::shared_ptr<const corvale::Clock> clock) {
    storage::StorageConfig config;
    config.read_connections = 2;
    // A null clock leaves the configuration's own default in place.
    if (clock) config.clock = std::move(clock);
    config.slow_read_threshold = std::chrono::milliseconds(0);
    auto s = storage::open_storage(dir_ / "catalog.sqlite", config);
    // Throws because gtest's ASSERT macros cannot be used in a function that returns a value, and
    // without a catalogue no test could go on.
    if (!s.ok()) throw std::runtime_error("open_storage: " + storage::to_string(s.error()));
    return std::move(s).value();
  }

  // Must stay declared above storage_: members are built in this order, so the folder exists when
  // open() needs it, and destroyed in reverse, so the storage is closed before the folder goes.
  corvale::testing::TempDir dir_;
  storage::Storage storage_;
};

}  // namespace corvale::organize::testing
