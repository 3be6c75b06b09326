/*
 * Merges the candidates of one analysis into a work's evidence rows and updates the catalogue to
 * match. Candidates are inserted or merged first, then the analysis's own rows that were not
 * proposed again are deleted and un-applied, then the accepted rows are applied, and last the
 * signature is recorded. That order matters, because the un-apply and the apply both decide by the
 * rows they find. The coroutine at the end runs it all as one write and announces new tags
 * afterwards.
 */
#include "organize/store/evidence_write.h"

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "organize/store/apply.h"
#include "storage/awaited.h"
#include "storage/statement.h"
#include "storage/tag_generation.h"

namespace corvale::organize {

using storage::Statement;
using storage::StorageError;

namespace {

// Inclusive, on the scale where a user's decision counts 10000: 8000 can be accepted, 7999 is only
// suggested.
inline constexpr uint32_t kAcceptThresholdBp = 8000;

// (field text, value key)
using EvidenceKey = std::pair<std::string, std::string>;

// The standard library has no hash for std::pair. The mix treats the two halves differently, so
// swapped texts do not hash alike by design; a collision costs time only, since equality decides.
struct EvidenceKeyHash {
  size_t operator()(const EvidenceKey& key) const {
    const size_t a = std::hash<std::string>{}(key.first);
    const size_t b = std::hash<std::string>{}(key.second);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

struct ExistingRow {
  int64_t id = 0;
  std::string status;
  std::string source;
  int64_t confidence_bp = 0;
};

// Carries the value as well as the key because unapply_evidence finds persons and circles by value
// and tags by key.
struct OwnedRow {
  int64_t id = 0;
  std::string field;
  std::string value_key;
  std::string value;
};

// Fields with an accepted row from a protected source. For these a new candidate is at most
// suggested, however high its confidence.
Result<std::unordered_set<std::string>, StorageError> read_held_fields(sqlite3* db,
                                                                       int64_t work_id) {
  auto st = TRY(Statement::prepare(
      db,
      "SELECT DISTINCT field FROM work_evidence WHERE work_id=?1 AND status='accepted' AND "
      "source IN ('user','dlsite')"));
  st.bind(1, work_id);
  std::unordered_set<std::string> held;
  while (TRY(st.step())) held.insert(TRY(st.text(0)));
  return held;
}

// The rows the analysis owns: neither of source user or dlsite nor rejected.
Result<std::vector<OwnedRow>, StorageError> read_owned_rows(sqlite3* db, int64_t work_id) {
  auto st = TRY(Statement::prepare(
      db,
      "SELECT id,field,value_key,value FROM work_evidence WHERE work_id=?1 AND source NOT IN "
      "('user','dlsite') AND status<>'rejected'"));
  st.bind(1, work_id);
  return st.collect_rows([](Statement& s) -> Result<OwnedRow, StorageError> {
    return OwnedRow{TRY(s.integer(0)), TRY(s.text(1)), TRY(s.text(2)), TRY(s.text(3))};
  });
}

}  // namespace

Result<EvidenceWriteCounts, StorageError> write_work_evidence(
    sqlite3* db, int64_t work_id, const std::vector<EvidenceCandidate>& candidates,
    const std::string& signature, const Clock& clock) {
  // One reading stamps every evidence row written here and the work_organized record; the apply
  // reads the clock itself.
  const int64_t now = stamp_ms(clock);
  const std::unordered_set<std::string> held = TRY(read_held_fields(db, work_id));

  auto lookup = TRY(Statement::prepare(
      db,
      "SELECT id,status,source,confidence_bp FROM work_evidence WHERE work_id=?1 AND field=?2 "
      "AND value_key=?3"));
  auto insert = TRY(Statement::prepare(
      db,
      "INSERT INTO work_evidence(work_id,field,value,value_key,source,confidence_bp,status,"
      "detail,updated_ms) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)"));
  auto update = TRY(Statement::prepare(
      db,
      "UPDATE work_evidence SET value=?2,source=?3,confidence_bp=?4,status=?5,detail=?6,"
      "updated_ms=?7 WHERE id=?1"));

  EvidenceWriteCounts counts;
  std::unordered_set<EvidenceKey, EvidenceKeyHash> proposed;
  for (const EvidenceCandidate& c : candidates) {
    const std::string_view field = evidence_field_text(c.field);
    // Noted before any `continue` below, so a row that is left unchanged still counts as proposed
    // and escapes the delete pass.
    proposed.emplace(std::string(field), c.value_key);
    // With genre held, a genre candidate at 9000 is only suggested; with genre free, the same
    // candidate is accepted.
    const bool accept = c.confidence_bp >= kAcceptThresholdBp && !held.contains(std::string(field));
    const std::string_view new_status = accept ? "accepted" : "suggested";

    // Looked up afresh for each candidate, so a second one with the same field and key finds the
    // row the first inserted and is merged into it.
    lookup.reset().bind(1, work_id).bind(2, field).bind(3, std::string_view(c.value_key));
    std::optional<ExistingRow> existing;
    if (TRY(lookup.step()))
      existing = ExistingRow{TRY(lookup.integer(0)), TRY(lookup.text(1)), TRY(lookup.text(2)),
                             TRY(lookup.integer(3))};
    // ExistingRow holds its own strings, so the read can be closed before the same table is
    // written.
    lookup.reset();

    if (!existing) {
      insert.reset()
          .bind(1, work_id)
          .bind(2, field)
          .bind(3, std::string_view(c.value))
          .bind(4, std::string_view(c.value_key))
          .bind(5, evidence_source_text(c.source))
          .bind(6, int64_t{c.confidence_bp})
          .bind(7, new_status)
          .bind(8, std::string_view(c.detail))
          .bind(9, now);
      TRY(insert.run());
      if (accept)
        ++counts.applied;
      else
        ++counts.suggested;
      continue;
    }
    // A rejection is final for the analysis: the same value proposed again, even at a higher
    // confidence, does not reopen it.
    if (existing->status == "rejected") continue;
    if (existing->source == "dlsite" || existing->source == "user") continue;

    const bool was_suggested = existing->status == "suggested";
    int64_t confidence = 0;
    std::string_view status;
    // Stronger evidence replaces the row's details. A suggestion at 7000 met by 8500 becomes
    // accepted, or stays suggested at 8500 while the field is held; a row already accepted is
    // never demoted here.
    if (existing->confidence_bp < int64_t{c.confidence_bp}) {
      confidence = int64_t{c.confidence_bp};
      status = was_suggested ? new_status : std::string_view("accepted");
    } else if (was_suggested && accept) {
      // The stored confidence is kept when it is at least as high. A suggestion stored at 9000
      // while its field was held is accepted at 9000 once the field is free and a candidate of
      // 8500 arrives.
      confidence = existing->confidence_bp;
      status = "accepted";
    } else {
      continue;
    }
    update.reset()
        .bind(1, existing->id)
        .bind(2, std::string_view(c.value))
        .bind(3, evidence_source_text(c.source))
        .bind(4, confidence)
        .bind(5, status)
        .bind(6, std::string_view(c.detail))
        .bind(7, now);
    TRY(update.run());
    // Counts only a change from suggested to accepted; a row that merely gains confidence is in
    // neither count.
    if (was_suggested && status == "accepted") ++counts.applied;
  }

  // Every owned row is read before the first delete.
  const std::vector<OwnedRow> owned = TRY(read_owned_rows(db, work_id));
  auto remove = TRY(Statement::prepare(db, "DELETE FROM work_evidence WHERE id=?1"));
  for (const OwnedRow& row : owned) {
    // With an empty candidate list nothing is proposed, so every row the analysis owns goes.
    if (proposed.contains(EvidenceKey{row.field, row.value_key})) continue;
    remove.reset().bind(1, row.id);
    TRY(remove.run());
    // Must follow the delete, or the row itself would count as still accepted and its link would
    // stay.
    TRY(unapply_evidence(db, work_id, row.field, row.value_key, row.value));
  }

  // Runs after the removals, so a circle just taken off can be replaced by an accepted row that
  // remains.
  const ApplyOutcome applied = TRY(apply_accepted_evidence(db, work_id, clock));
  counts.tags_created = applied.tags_created;

  // Written in the same transaction as the evidence, so the signature cannot be stored for an
  // analysis whose rows were rolled back. A later analysis overwrites it.
  auto record = TRY(Statement::prepare(
      db,
      "INSERT INTO work_organized(work_id,signature,analyzed_ms) VALUES(?1,?2,?3) ON "
      "CONFLICT(work_id) DO UPDATE SET signature=excluded.signature,analyzed_ms=excluded."
      "analyzed_ms"));
  record.bind(1, work_id).bind(2, std::string_view(signature)).bind(3, now);
  TRY(record.run());
  return counts;
}

asio::awaitable<Result<EvidenceWriteCounts, StorageError>> store_work_evidence(
    storage::Storage storage, int64_t work_id, std::vector<EvidenceCandidate> candidates,
    std::string signature, std::shared_ptr<const Clock> clock, std::chrono::nanoseconds budget) {
  // The body owns its inputs and passes them on as const references, so running it again would
  // start from the same candidates and signature.
  auto body = [work_id, candidates = std::move(candidates), signature = std::move(signature),
               clock](sqlite3* db) -> Result<EvidenceWriteCounts, StorageError> {
    return write_work_evidence(db, work_id, candidates, signature, *clock);
  };
  auto write = storage::catalogue_write_again(std::move(storage), std::move(body), budget);
  auto counts = co_await std::move(write);
  // Raised only after the commit, so that a reader who sees the new value
  // also sees the new tag.
  if (counts && counts->tags_created) storage::raise_tag_generation();
  co_return counts;
}

}  // namespace corvale::organize
