/*
 * Stores the user's own list of values for one field of a work, in two stages. The first cleans
 * the names and gives each a key without touching the database, so a refused list never opens a
 * write transaction. The second runs inside one transaction and uses those keys to decide which
 * accepted rows stay and which row an upsert lands on. Its order matters: dropped values are
 * undone first, the listed ones are stored next, and only then is the accepted evidence applied
 * and the media revised.
 */
#include "organize/store/work_field.h"

#include <algorithm>
#include <utility>

#include "organize/store/user_write.h"
#include "storage/awaited.h"
#include "storage/statement.h"
#include "text/unicode.h"

namespace corvale::organize {

using storage::Statement;
using storage::StorageError;

namespace {

// Outer white space goes too, so "  Rain   Song " becomes "Rain Song" and a blank name becomes
// empty.
std::string clean_name(std::string_view text) {
  std::string out;
  for (const std::string& word : text::split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// write_work_field compares these keys exactly with the stored value_key, so a change of folding
// here would make existing rows look dropped and get them rejected.
std::string entry_key(EvidenceField field, std::string_view cleaned) {
  if (field == EvidenceField::language) return text::to_lower_full(cleaned);
  return organize::fold_name_key(cleaned);
}

struct AcceptedRow {
  int64_t id = 0;
  std::string key;
  std::string value;
};

// Reads every row into memory first, so the caller can change statuses without a select on status
// still stepping.
Result<std::vector<AcceptedRow>, StorageError> accepted_rows(sqlite3* db, int64_t work_id,
                                                             std::string_view field) {
  auto st = TRY(Statement::prepare(
      db,
      "SELECT id,value_key,value FROM work_evidence WHERE work_id=?1 AND field=?2 AND "
      "status='accepted'"));
  st.bind(1, work_id).bind(2, field);
  std::vector<AcceptedRow> rows;
  while (TRY(st.step()))
    rows.push_back({TRY(st.integer(0)), TRY(st.text(1)), TRY(st.text(2))});
  return rows;
}

}  // namespace

Result<std::vector<FieldEntry>, std::string_view> work_field_entries(
    EvidenceField field, const std::vector<std::string>& names) {
  std::vector<FieldEntry> entries;
  // The limit counts raw elements: 32 blank names followed by "Rain" give no entry.
  const size_t looked = std::min(names.size(), kFieldNamesLooked);
  for (size_t i = 0; i < looked; ++i) {
    std::string cleaned = clean_name(names[i]);
    const size_t chars = text::count_scalars(cleaned);
    if (chars == 0) continue;
    if (chars > kFieldNameMaxChars) return Err{kNameTooLong};
    std::string key = entry_key(field, cleaned);
    // For language, "Japanese" then "japanese" share a key, and only "Japanese" is kept.
    const bool known = std::any_of(entries.begin(), entries.end(),
                                   [&](const FieldEntry& e) { return e.key == key; });
    if (!known) entries.push_back({std::move(cleaned), std::move(key)});
  }
  // Tested after duplicates are dropped, so two spellings with one key pass as one circle.
  if (field == EvidenceField::circle && entries.size() > 1) return Err{kOneCircle};
  return entries;
}

Result<organize::ApplyOutcome, StorageError> write_work_field(
    sqlite3* db, int64_t work_id, EvidenceField field, const std::vector<FieldEntry>& entries,
    int64_t now_ms) {
  const std::string_view field_text = organize::evidence_field_text(field);

  auto exists = TRY(Statement::prepare(db, "SELECT EXISTS(SELECT 1 FROM work WHERE id=?1)"));
  exists.bind(1, work_id);
  if (!TRY(exists.step()) || TRY(exists.integer(0)) == 0) return Err{coded(kWorkMissing)};

  for (const AcceptedRow& row : TRY(accepted_rows(db, work_id, field_text))) {
    const bool kept = std::any_of(entries.begin(), entries.end(),
                                  [&](const FieldEntry& e) { return e.key == row.key; });
    // With keys a and b stored and b and c given, a is rejected and undone, b is updated below and
    // c is inserted.
    if (kept) continue;
    auto reject = TRY(Statement::prepare(
        db, "UPDATE work_evidence SET status='rejected',updated_ms=?2 WHERE id=?1"));
    reject.bind(1, row.id).bind(2, now_ms);
    TRY(reject.run());
    TRY(organize::unapply_evidence(db, work_id, field_text, row.key, row.value));
  }

  // Runs even when the loop above found no accepted row, so an organization set without evidence
  // is cleared as well.
  if (field == EvidenceField::circle && entries.empty()) {
    auto clear = TRY(Statement::prepare(db, "UPDATE work SET organization_id=NULL WHERE id=?1"));
    clear.bind(1, work_id);
    TRY(clear.run());
  }

  for (const FieldEntry& entry : entries) {
    // The conflict clause does not look at the old status, so a value rejected earlier becomes
    // accepted again when the user lists it.
    auto upsert = TRY(Statement::prepare(
        db,
        "INSERT INTO work_evidence(work_id,field,value,value_key,source,confidence_bp,status,"
        "detail,updated_ms) VALUES(?1,?2,?3,?4,'user',10000,'accepted','',?5) "
        "ON CONFLICT(work_id,field,value_key) DO UPDATE SET value=excluded.value,source='user',"
        "confidence_bp=10000,status='accepted',updated_ms=excluded.updated_ms"));
    upsert.bind(1, work_id).bind(2, field_text).bind(3, entry.value).bind(4, entry.key).bind(5,
                                                                                          now_ms);
    TRY(upsert.run());
  }

  const StepClock clock(now_ms);
  const organize::ApplyOutcome applied = TRY(organize::apply_accepted_evidence(db, work_id, clock));

  // Not conditional on a change: repeating the same list still raises the revision.
  auto revise = TRY(Statement::prepare(
      db, "UPDATE media_item SET revision=revision+1,updated_ms=?2 WHERE work_id=?1"));
  revise.bind(1, work_id).bind(2, now_ms);
  TRY(revise.run());
  return applied;
}

asio::awaitable<Result<ApplyOutcome, StorageError>> set_work_field(
    storage::Storage storage, int64_t work_id, std::string field, std::vector<std::string> names,
    std::shared_ptr<const Clock> clock) {
  const auto parsed = parse_evidence_field(field);
  if (!parsed) co_return Err{coded(kInvalidField)};
  auto entries = work_field_entries(*parsed, names);
  if (!entries) co_return Err{coded(entries.error())};

  // The step owns the entries and a share of the clock, so it refers to nothing in this
  // coroutine's frame.
  auto step = [work_id, field = *parsed, entries = std::move(entries).value(),
               clock = std::move(clock)](sqlite3* db) {
    return write_work_field(db, work_id, field, entries, stamp_ms(*clock));
  };
  // Built as a named local before it is awaited: g++ 12 mishandles
  // non-trivial temporaries inside a co_await expression.
  auto write = storage::catalogue_write(std::move(storage), std::move(step), kUserWriteBudget);
  co_return co_await std::move(write);
}

}  // namespace corvale::organize
