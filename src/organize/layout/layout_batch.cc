/*
 * Reads the layout journal in two layers: functions that run their SELECTs on a connection handed
 * in, and coroutines that each wrap one of those functions in a read lease. Paths for the view go
 * through a lossy conversion, so a damaged one still shows; paths for the operation list go
 * through the strict decoder. Errors travel up through TRY, so a caller gets a full result or the
 * first error, never part of a result.
 */
#include "organize/layout/layout_batch.h"

#include <utility>

#include "base/utf8.h"
#include "catalog/stored_path.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::organize::layout {

using storage::Statement;
using storage::StorageError;

namespace {

// A view without a copy: the blob has to outlive every use of the result.
std::string_view bytes_of(const storage::Blob& blob) {
  return {reinterpret_cast<const char*>(blob.data()), blob.size()};
}

// The undecodable-path error of a blob that does not decode.
Result<std::string, StorageError> decode_blob(const storage::Blob& blob) {
  return catalog::decode_stored_path(blob);
}

}  // namespace

std::string path_blob_display_text(std::string_view blob) {
  if (blob.size() % 2 != 0) return {};
  if (blob.empty()) return ".";
  std::u16string units(blob.size() / 2, u'\0');
  // Two bytes make one unit, low byte first: 0x42 0x30 gives 0x3042. The casts to unsigned char
  // keep a byte of 0x80 or more from being sign-extended over the other half.
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(blob[2 * i]) |
                                     (static_cast<unsigned char>(blob[2 * i + 1]) << 8));
  return utf16_to_utf8_lossy(units);
}

// A note that does not parse costs the view its skipped and split lists, not the whole read.
std::vector<records::Skipped> read_batch_note(std::string_view note) {
  auto parsed = records::parse_skipped(note);
  if (!parsed) return {};
  return std::move(parsed).value();
}

Result<BatchView, StorageError> read_batch_view(sqlite3* db, int64_t batch_id) {
  BatchView view;
  view.batch_id = batch_id;
  // Declared outside the block because it is parsed last, after the head statement is gone and the
  // moves have been read.
  std::string note;
  {
    auto head = TRY(Statement::prepare(db, "SELECT template,state,note FROM organize_batch WHERE id=?1"));
    head.bind(1, batch_id);
    // No row means no such batch. A batch without operations passes this point and gives a view
    // with an empty move list.
    if (!TRY(head.step())) return Err{StorageError{storage::Refusal{kBatchMissing}}};
    view.template_text = TRY(head.text(0));
    view.state = TRY(head.text(1));
    note = TRY(head.text(2));
  }
  // The left join keeps a move whose work row no longer exists, and coalesce turns the resulting
  // NULLs into 0 and "". An inner join would hide such moves from the user.
  auto rows = TRY(Statement::prepare(
      db,
      "SELECT o.seq,o.kind,coalesce(o.work_id,0),coalesce(w.title,''),o.from_rel,o.to_rel,o.state,"
      "o.error FROM organize_op o LEFT JOIN work w ON w.id=o.work_id WHERE o.batch_id=?1 "
      "ORDER BY o.seq"));
  rows.bind(1, batch_id);
  view.moves = TRY(rows.collect_rows([](Statement& st) -> Result<BatchMove, StorageError> {
    BatchMove m;
    m.seq = TRY(st.integer(0));
    m.kind = TRY(st.text(1));
    m.work_id = TRY(st.integer(2));
    m.title = TRY(st.text(3));
    m.from = path_blob_display_text(bytes_of(TRY(st.blob(4))));
    m.to = path_blob_display_text(bytes_of(TRY(st.blob(5))));
    m.state = TRY(st.text(6));
    m.error = TRY(st.optional_text(7));
    return m;
  }));
  // The reason alone decides the list, and each record lands in exactly one. Moving records out is
  // fine, as the loop owns the returned vector.
  for (records::Skipped& record : read_batch_note(note))
    (record.reason == kFolderWorkSplit ? view.split : view.skipped).push_back(std::move(record));
  return view;
}

Result<std::vector<BatchSummary>, StorageError> read_batch_history(sqlite3* db) {
  // The counts are subqueries, so a batch without operations still gets a row, with 0 and 0. Five
  // operations of which three are in state 'done' give moves 5 and done 3.
  auto rows = TRY(Statement::prepare(
      db,
      "SELECT b.id,b.created_ms,b.template,b.state,"
      "(SELECT count(*) FROM organize_op o WHERE o.batch_id=b.id),"
      "(SELECT count(*) FROM organize_op o WHERE o.batch_id=b.id AND o.state='done') "
      "FROM organize_batch b ORDER BY b.id DESC LIMIT " +
          std::to_string(kBatchHistoryRows)));
  return rows.collect_rows([](Statement& st) -> Result<BatchSummary, StorageError> {
    BatchSummary s;
    s.batch_id = TRY(st.integer(0));
    s.created_ms = TRY(st.integer(1));
    s.template_text = TRY(st.text(2));
    s.state = TRY(st.text(3));
    s.moves = TRY(st.integer(4));
    s.done = TRY(st.integer(5));
    return s;
  });
}

Result<std::vector<LayoutOp>, StorageError> read_layout_ops(sqlite3* db, int64_t batch_id) {
  // Keeps the paths as raw blobs, so a storage error in a later row is reported ahead of an
  // undecodable path in an earlier one.
  struct Row {
    int64_t id = 0;
    std::string kind;
    int64_t root_id = 0;
    storage::Blob root, from, to;
    std::string state;
  };
  auto rows = TRY(Statement::prepare(
      db,
      "SELECT o.id,o.kind,o.root_id,r.native_path,o.from_rel,o.to_rel,o.state FROM organize_op o "
      "JOIN library_root r ON r.id=o.root_id WHERE o.batch_id=?1 ORDER BY o.seq"));
  rows.bind(1, batch_id);
  // Every row is read and the statement finished before any path decodes.
  const auto raw = TRY(rows.collect_rows([](Statement& st) -> Result<Row, StorageError> {
    Row r;
    r.id = TRY(st.integer(0));
    r.kind = TRY(st.text(1));
    r.root_id = TRY(st.integer(2));
    r.root = TRY(st.blob(3));
    r.from = TRY(st.blob(4));
    r.to = TRY(st.blob(5));
    r.state = TRY(st.text(6));
    return r;
  }));
  std::vector<LayoutOp> out;
  out.reserve(raw.size());
  for (const Row& r : raw) {
    LayoutOp op;
    op.id = r.id;
    op.kind = r.kind;
    op.root_id = r.root_id;
    // A path that does not decode returns here and drops the operations built so far, so the
    // caller never gets a shortened list.
    op.root = TRY(decode_blob(r.root));
    op.from = TRY(decode_blob(r.from));
    op.to = TRY(decode_blob(r.to));
    op.state = r.state;
    out.push_back(std::move(op));
  }
  return out;
}

// Unlike in read_batch_view, a missing batch is an ordinary answer here and not a refusal.
Result<std::optional<std::string>, StorageError> read_batch_state(sqlite3* db, int64_t batch_id) {
  auto st = TRY(Statement::prepare(db, "SELECT state FROM organize_batch WHERE id=?1"));
  st.bind(1, batch_id);
  if (!TRY(st.step())) return std::optional<std::string>();
  return std::optional<std::string>(TRY(st.text(0)));
}

// The id is captured by value because the lambda runs later, on the blocking task.
asio::awaitable<Result<BatchView, StorageError>> batch(storage::Storage storage, int64_t batch_id) {
  auto read = storage::read_on_lease(std::move(storage), "organize::layout::batch",
                                     [batch_id](sqlite3* db) { return read_batch_view(db, batch_id); });
  co_return co_await std::move(read);
}

asio::awaitable<Result<std::vector<BatchSummary>, StorageError>> batches(storage::Storage storage) {
  auto read = storage::read_on_lease(std::move(storage), "organize::layout::batches",
                                     [](sqlite3* db) { return read_batch_history(db); });
  co_return co_await std::move(read);
}

asio::awaitable<Result<std::vector<LayoutOp>, StorageError>> ops(storage::Storage storage,
                                                                 int64_t batch_id) {
  auto read = storage::read_on_lease(std::move(storage), "organize::layout::ops",
                                     [batch_id](sqlite3* db) { return read_layout_ops(db, batch_id); });
  co_return co_await std::move(read);
}

// The answer is a snapshot: a writer may change the state between this read and the caller's use
// of it.
asio::awaitable<Result<std::optional<std::string>, StorageError>> batch_state(
    storage::Storage storage, int64_t batch_id) {
  auto read = storage::read_on_lease(std::move(storage), "organize::layout::apply",
                                     [batch_id](sqlite3* db) { return read_batch_state(db, batch_id); });
  co_return co_await std::move(read);
}

}  // namespace corvale::organize::layout
