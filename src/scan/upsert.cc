#include "scan/upsert.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "scan/media_kind.h"
#include "scan/path_blob.h"
#include "storage/query_helpers.h"
#include "storage/statement.h"

namespace corvale::scan {

using storage::Statement;

namespace {

constexpr const char* kRefingerprintSql =
    "SELECT EXISTS(SELECT 1 FROM fingerprint p JOIN file_entry f ON f.id=p.file_id AND "
    "f.revision=p.file_revision\n"
    "                         WHERE p.algorithm=?1 AND p.digest=?2 AND f.state='present'\n"
    "                         AND NOT(f.root_id=?3 AND f.path_key=?4))";

constexpr const char* kLookupSql =
    "SELECT f.id,f.media_id,f.revision,f.byte_size,f.mtime_ns,f.filesystem_id,p.digest,"
    "f.state='present' FROM file_entry f\n"
    "         LEFT JOIN fingerprint p ON p.file_id=f.id AND p.file_revision=f.revision AND "
    "p.algorithm=?3\n"
    "         WHERE f.root_id=?1 AND f.path_key=?2";

constexpr const char* kInsertMediaSql =
    "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) "
    "VALUES(?1,?2,?2,?3,?3)";

constexpr const char* kInsertFileSql =
    "INSERT INTO "
    "file_entry(media_id,root_id,relative_path,path_key,display_name,filesystem_id,byte_size,mtime_"
    "ns,scan_epoch,is_primary) VALUES(?1,?2,?3,?3,?4,?5,?6,?7,?8,1)";

constexpr const char* kBumpFileSql =
    "UPDATE file_entry SET revision=?2,byte_size=?3,mtime_ns=?4,filesystem_id=?5 WHERE id=?1";

constexpr const char* kBumpMediaSql =
    "UPDATE media_item SET updated_ms=?2,revision=revision+1 WHERE id=?1";

constexpr const char* kCancelJobsSql =
    "UPDATE job SET "
    "state='cancelled',lease_owner=NULL,lease_until_ms=NULL,fencing_token=fencing_token+1 WHERE "
    "file_id=?1 AND input_revision<>?2 AND state NOT IN ('done','failed','cancelled')";

constexpr const char* kSeenSql = "UPDATE file_entry SET scan_epoch=?2,state='present' WHERE id=?1";

constexpr const char* kSampleRowSql =
    "INSERT INTO fingerprint(file_id,file_revision,algorithm,digest,is_full_file) "
    "VALUES(?1,?2,?3,?4,0) ON CONFLICT DO NOTHING";

constexpr const char* kFullRowSql =
    "INSERT INTO fingerprint(file_id,file_revision,algorithm,digest,is_full_file) "
    "VALUES(?1,?2,?3,?4,1) ON CONFLICT DO NOTHING";

constexpr const char* kOtherFullRowSql =
    "INSERT INTO fingerprint(file_id,file_revision,algorithm,digest,is_full_file)\n"
    "          SELECT id,revision,?1,?2,1 FROM file_entry WHERE id=?3 AND revision=?4 AND "
    "byte_size=?5 AND mtime_ns=?6 AND filesystem_id IS ?7\n"
    "          ON CONFLICT DO NOTHING";

constexpr const char* kScanJobSql =
    "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,payload_json) "
    "VALUES(?1,?2,?3,'scan','queued','{\"next_stages\":[\"thumbnail\",\"analysis\"]}') ON "
    "CONFLICT(idempotency_key) DO NOTHING";

// Bulk reads: the stored rows of up to kBulkPaths paths of one root, and
// the present files carrying up to kBulkPaths sample digests (looked up in
// the digest index first; the files are read only for digests that lookup
// cannot settle). Unused places are bound NULL, which matches nothing.
constexpr size_t kBulkPaths = 256;

std::string placeholders(int first) {
  std::string out;
  for (size_t k = 0; k < kBulkPaths; ++k) {
    if (k > 0) out += ',';
    out += '?' + std::to_string(first + static_cast<int>(k));
  }
  return out;
}

// The places as rows of a VALUES list, which a statement joins row by row:
// `IN (...)` would first build a temporary index of the list, each time.
std::string value_rows(int first) {
  std::string out;
  for (size_t k = 0; k < kBulkPaths; ++k) {
    if (k > 0) out += ',';
    out += "(?" + std::to_string(first + static_cast<int>(k)) + ')';
  }
  return out;
}

// Per stored row: its current revision's sample digest and whether any
// other sample row carries that digest (from the digest index alone), so
// that a file whose sample is unchanged needs no count of its own.
const std::string& bulk_lookup_sql() {
  static const std::string sql =
      "SELECT f.path_key,f.id,f.media_id,f.revision,f.byte_size,f.mtime_ns,f.filesystem_id,"
      "p.digest,EXISTS(SELECT 1 FROM job j WHERE j.idempotency_key='scan:'||f.id||':'||f.revision),"
      "f.state='present',"
      "EXISTS(SELECT 1 FROM fingerprint q WHERE q.algorithm=?1 AND q.digest=p.digest AND "
      "q.rowid<>p.rowid) "
      "FROM (VALUES " +
      value_rows(3) +
      ") AS k CROSS JOIN file_entry f ON f.root_id=?2 AND f.path_key=k.column1 "
      "LEFT JOIN fingerprint p ON p.file_id=f.id AND p.file_revision=f.revision AND "
      "p.algorithm=?1";
  return sql;
}

// The digests that one sample row or more carries, of any file and
// revision, from the digest index alone.
const std::string& bulk_sample_carried_sql() {
  static const std::string sql = "SELECT k.column1 FROM (VALUES " + value_rows(2) +
                                 ") AS k WHERE EXISTS(SELECT 1 FROM fingerprint WHERE "
                                 "algorithm=?1 AND digest=k.column1)";
  return sql;
}

// Per digest: how many present files carry it at their current revision,
// and the root and path of one of them (the only one when the count is 1).
const std::string& bulk_sample_sql() {
  static const std::string sql =
      "SELECT p.digest,count(*),f.root_id,f.path_key FROM fingerprint p JOIN file_entry f ON "
      "f.id=p.file_id AND f.revision=p.file_revision WHERE p.algorithm=?1 AND p.digest IN (" +
      placeholders(2) + ") AND f.state='present' GROUP BY p.digest";
  return sql;
}

// The scan epoch of up to kBulkPaths present files at once.
const std::string& bulk_seen_sql() {
  static const std::string sql =
      "UPDATE file_entry SET scan_epoch=?1 WHERE id IN (" + placeholders(2) + ")";
  return sql;
}

// A record's root and path key, with its hash computed once. The path
// views the record's own string, a path the prefetch keeps, or a column of
// a row being read (only to look a record's key up).
struct RecordKey {
  int64_t root = 0;
  std::string_view path;
  size_t hash = 0;

  RecordKey() = default;
  RecordKey(int64_t r, std::string_view p)
      : root(r),
        path(p),
        hash(std::hash<std::string_view>{}(p) ^ (static_cast<size_t>(r) * 0x9e3779b97f4a7c15ULL)) {}
  friend bool operator==(const RecordKey& a, const RecordKey& b) {
    return a.hash == b.hash && a.root == b.root && a.path == b.path;
  }
};

struct RecordKeyHash {
  size_t operator()(const RecordKey& k) const noexcept { return k.hash; }
};

// Sample digests are uniformly distributed: their first bytes are a hash.
struct SampleHash {
  size_t operator()(const SampleDigest& d) const noexcept {
    size_t h = 0;
    std::memcpy(&h, d.data(), sizeof h);
    return h;
  }
};

// The sample algorithm as ?1 and up to kBulkPaths digests from ?2 on, the
// rest of the places NULL.
void bind_digests(Statement& st, std::span<const SampleDigest* const> digests) {
  st.bind(1, kSampleAlgorithm);
  int place = 2;
  for (const SampleDigest* d : digests) st.bind_blob(place++, std::span<const uint8_t>(*d));
  for (; place < 2 + static_cast<int>(kBulkPaths); ++place) st.bind_null(place);
}

std::string_view view(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A stored sample digest; none when the column is NULL or not a sample
// digest's size (it then equals no record's sample).
std::optional<SampleDigest> stored_sample(std::span<const uint8_t> bytes, bool is_null) {
  if (is_null || bytes.size() != SampleDigest{}.size()) return std::nullopt;
  SampleDigest d;
  std::memcpy(d.data(), bytes.data(), d.size());
  return d;
}

struct Existing {
  int64_t id = 0, media_id = 0, revision = 0, size = 0, mtime = 0;
  std::optional<std::string> fsid;
  std::optional<SampleDigest> sample;
  // The revision's "scan" job is known to exist (read in bulk); when false,
  // the insert below finds out itself.
  bool scan_job = false;
  bool present = false;
  // Another sample row carries `sample` (read in bulk only).
  bool sample_shared = true;
};

struct SampleHolders {
  int64_t count = 0;
  RecordKey one;
};

// What the records of one call find stored, read in bulk a window of
// kBulkPaths records at a time, before the first of them is written. A
// record reads its own row and the holders of its digest from here unless
// an earlier record of the call changed what they would show; then it asks
// the catalogue itself, as a record on its own does. Keys view the
// records' own strings, which outlive the call.
//
// Its sets, maps and lists allocate from one arena, released whole when
// the call ends: thousands of small nodes per call, each freed on its own,
// made the allocator consolidate its free lists on every window, a
// twelfth of the writer's time in an unchanged rescan.
class Prefetch {
 public:
  Prefetch(sqlite3* db, const std::vector<FingerprintedFile>& records)
      : db_(db),
        records_(records),
        read_(&arena_),
        rows_(&arena_),
        kept_paths_(&arena_),
        holders_(&arena_),
        written_(&arena_),
        written_samples_(&arena_) {
    read_.reserve(records.size());
    rows_.reserve(records.size());
    written_.reserve(records.size());
    written_samples_.reserve(records.size());
  }

  // Reads the window holding record `i` when it starts there.
  Result<void, storage::StorageError> window(size_t i) {
    if (i % kBulkPaths != 0) return {};
    const size_t end = std::min(records_.size(), i + kBulkPaths);
    std::pmr::vector<const RecordKey*> keys(&arena_);
    keys.reserve(end - i);
    std::pmr::vector<SampleDigest> digests(&arena_);
    digests.reserve(end - i);
    for (size_t k = i; k < end; ++k) {
      const FingerprintedFile& rec = records_[k];
      if (!rec.full_digest) digests.push_back(rec.sample_digest);
      keys.push_back(&*read_.insert(RecordKey{rec.root_id, rec.path_key}).first);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const RecordKey* a, const RecordKey* b) { return a->root < b->root; });
    std::sort(digests.begin(), digests.end());
    digests.erase(std::unique(digests.begin(), digests.end()), digests.end());
    for (size_t from = 0; from < keys.size();) {
      const int64_t root = keys[from]->root;
      size_t to = from;
      while (to < keys.size() && keys[to]->root == root) ++to;
      auto st = TRY(Statement::cached(db_, bulk_lookup_sql()));
      st->bind(1, kSampleAlgorithm).bind(2, root);
      for (size_t k = 0; k < kBulkPaths; ++k) {
        if (from + k < to) {
          st->bind_blob(3 + static_cast<int>(k), keys[from + k]->path);
        } else {
          st->bind_null(3 + static_cast<int>(k));
        }
      }
      while (TRY(st->step())) {
        auto own = read_.find(RecordKey{root, view(st->column_blob(0))});
        if (own == read_.end()) continue;  // not a path of the window
        Existing& row = rows_[*own];
        row = Existing{st->column_int64(1),
                       st->column_int64(2),
                       st->column_int64(3),
                       st->column_int64(4),
                       st->column_int64(5),
                       st->column_opt_bytes(6),
                       stored_sample(st->column_blob(7), st->column_is_null(7)),
                       st->column_int64(8) != 0,
                       st->column_int64(9) != 0,
                       st->column_int64(10) != 0};
      }
      from = to;
    }
    TRY(read_holders(i, end, digests));
    return {};
  }

  // The holders of the window's digests. Most digests are carried by one
  // sample row at most, and that needs only the digest index: no row means
  // no holder, and a single row that is the current revision of a window
  // file's stored row is that file alone (a holder only while it is
  // present). A stored row's digest is settled by the bulk read itself; the
  // other digests are looked up in the index. The holders of the rest are
  // read with their files.
  Result<void, storage::StorageError> read_holders(size_t first, size_t end,
                                                   const std::pmr::vector<SampleDigest>& digests) {
    if (digests.empty()) return {};
    struct Stored {
      const RecordKey* key;
      const Existing* row;
    };
    // The stored current-revision digests of the window's own files.
    std::pmr::unordered_map<SampleDigest, Stored, SampleHash> stored(&arena_);
    stored.reserve(end - first);
    for (size_t k = first; k < end; ++k) {
      auto it = rows_.find(RecordKey{records_[k].root_id, records_[k].path_key});
      if (it != rows_.end() && it->second.sample)
        stored.emplace(*it->second.sample, Stored{&it->first, &it->second});
    }
    std::pmr::vector<const SampleDigest*> unknown(&arena_);
    std::pmr::vector<const SampleDigest*> uncounted(&arena_);
    for (const SampleDigest& d : digests) {
      auto own = stored.find(d);
      if (own == stored.end()) {
        uncounted.push_back(&d);
        continue;
      }
      if (!own->second.row->sample_shared) {  // its one sample row
        if (own->second.row->present) holders_[d] = SampleHolders{1, *own->second.key};
        continue;
      }
      unknown.push_back(&d);
    }
    if (!uncounted.empty()) {
      std::pmr::unordered_set<SampleDigest, SampleHash> carried(&arena_);
      auto st = TRY(Statement::cached(db_, bulk_sample_carried_sql()));
      bind_digests(*st, uncounted);
      while (TRY(st->step())) {
        if (auto d = stored_sample(st->column_blob(0), st->column_is_null(0))) carried.insert(*d);
      }
      for (const SampleDigest* d : uncounted)
        if (carried.count(*d) > 0) unknown.push_back(d);  // else no file carries it
    }
    if (unknown.empty()) return {};
    auto st = TRY(Statement::cached(db_, bulk_sample_sql()));
    bind_digests(*st, unknown);
    while (TRY(st->step())) {
      auto d = stored_sample(st->column_blob(0), st->column_is_null(0));
      if (!d) continue;
      const std::span<const uint8_t> bytes = st->column_blob(3);
      const std::pmr::string& path = kept_paths_.emplace_back(view(bytes));
      holders_[*d] = SampleHolders{st->column_int64(1), RecordKey{st->column_int64(2), path}};
    }
    return {};
  }

  // The stored row of `key` as the window read it: nullptr for no row;
  // none when an earlier record of the call wrote it (ask the catalogue).
  std::optional<const Existing*> row(const RecordKey& key) const {
    if (written_.count(key) > 0 || read_.count(key) == 0) return std::nullopt;
    auto it = rows_.find(key);
    if (it == rows_.end()) return nullptr;
    return &it->second;
  }

  // Whether another present file than `key` carries `sample` at its current
  // revision; none when the reads cannot tell (ask the catalogue).
  std::optional<bool> other_holder(const RecordKey& key, const SampleDigest& sample) const {
    for (auto [it, last] = written_samples_.equal_range(sample); it != last; ++it)
      if (it->second != key) return true;
    auto it = holders_.find(sample);
    if (it == holders_.end()) return false;
    const SampleHolders& h = it->second;
    if (h.count == 1 && h.one == key) return false;
    if (h.count == 1 && written_.count(h.one) == 0) return true;
    return std::nullopt;  // several holders, or one that this call rewrote
  }

  // After a record is written: its row is present and carries `sample`.
  void wrote(const RecordKey& key, const SampleDigest& sample) {
    written_.insert(key);
    written_samples_.emplace(sample, key);
  }

 private:
  sqlite3* db_;
  const std::vector<FingerprintedFile>& records_;
  // Declared before the containers that allocate from it.
  std::pmr::monotonic_buffer_resource arena_{256 << 10};
  std::pmr::unordered_set<RecordKey, RecordKeyHash> read_;
  std::pmr::unordered_map<RecordKey, Existing, RecordKeyHash> rows_;
  std::pmr::deque<std::pmr::string> kept_paths_;  // of holders outside the call
  std::pmr::unordered_map<SampleDigest, SampleHolders, SampleHash> holders_;
  std::pmr::unordered_set<RecordKey, RecordKeyHash> written_;
  std::pmr::unordered_multimap<SampleDigest, RecordKey, SampleHash> written_samples_;
};

// The scan epochs of present files, stamped a statement per kBulkPaths
// files: no later statement of the call reads the epoch. Only the epoch is
// set (naming `state` too would rewrite each file's entry in every index
// that holds the state). Flushed before the call returns.
class SeenFiles {
 public:
  explicit SeenFiles(sqlite3* db) : db_(db) { ids_.reserve(kBulkPaths); }

  Result<void, storage::StorageError> add(int64_t file_id, int64_t epoch) {
    if (!ids_.empty() && epoch != epoch_) TRY(flush());
    epoch_ = epoch;
    ids_.push_back(file_id);
    if (ids_.size() == kBulkPaths) TRY(flush());
    return {};
  }

  Result<void, storage::StorageError> flush() {
    if (ids_.empty()) return {};
    auto st = TRY(Statement::cached(db_, bulk_seen_sql()));
    st->bind(1, epoch_);
    for (size_t k = 0; k < kBulkPaths; ++k) {
      if (k < ids_.size()) {
        st->bind(2 + static_cast<int>(k), ids_[k]);
      } else {
        st->bind_null(2 + static_cast<int>(k));
      }
    }
    ids_.clear();
    return st->run();
  }

 private:
  sqlite3* db_;
  int64_t epoch_ = 0;
  std::vector<int64_t> ids_;
};

}  // namespace

std::string scan_job_key(int64_t file_id, int64_t revision) {
  return "scan:" + std::to_string(file_id) + ":" + std::to_string(revision);
}

std::string file_display_name(std::string_view path) {
  const std::string_view name = path_file_name(path);
  return utf8_lossy(name.empty() ? path : name);
}

std::string file_title(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return "..";
  if (name.empty() || name == "." || name == "/") return utf8_lossy(path);
  return utf8_lossy(file_name_stem(name));
}

Result<IngestWriteOutcome, storage::StorageError> upsert_scanned_files(
    sqlite3* db, const std::vector<FingerprintedFile>& records, const Clock& clock) {
  const auto began = clock.monotonic();
  IngestWriteOutcome out;
  Prefetch prefetch(db, records);
  SeenFiles seen_files(db);
  for (size_t index = 0; index < records.size(); ++index) {
    const FingerprintedFile& rec = records[index];
    TRY(prefetch.window(index));
    const RecordKey key{rec.root_id, rec.path_key};
    const SampleDigest& sample = rec.sample_digest;
    const std::span<const uint8_t> sample_bytes(sample);
    if (!rec.full_digest) {
      std::optional<bool> other = prefetch.other_holder(key, sample);
      if (!other) {
        auto check = TRY(Statement::cached(db, kRefingerprintSql));
        check->bind(1, kSampleAlgorithm)
            .bind_blob(2, sample_bytes)
            .bind(3, rec.root_id)
            .bind_blob(4, rec.path_key);
        TRY(check->step());
        other = check->column_int64(0) != 0;
      }
      if (*other) {
        out.refingerprint = true;
        break;
      }
    }
    const Existing* row = nullptr;
    Existing looked_up;
    if (auto known = prefetch.row(key)) {
      row = *known;
    } else {
      auto lookup = TRY(Statement::cached(db, kLookupSql));
      lookup->bind(1, rec.root_id).bind_blob(2, rec.path_key).bind(3, kSampleAlgorithm);
      if (TRY(lookup->step())) {
        looked_up = Existing{lookup->column_int64(0),
                             lookup->column_int64(1),
                             lookup->column_int64(2),
                             lookup->column_int64(3),
                             lookup->column_int64(4),
                             lookup->column_opt_bytes(5),
                             stored_sample(lookup->column_blob(6), lookup->column_is_null(6)),
                             false,
                             lookup->column_int64(7) != 0};
        row = &looked_up;
      }
    }
    const int64_t now = stamp_ms(clock);
    int64_t file_id = 0;
    int64_t revision = 1;
    bool sample_stored = false;
    bool job_stored = false;
    if (!row) {
      auto media = TRY(Statement::cached(db, kInsertMediaSql));
      media->bind(1, media_kind_name(rec.media_kind)).bind(2, file_title(rec.path)).bind(3, now);
      TRY(media->run());
      const int64_t media_id = sqlite3_last_insert_rowid(db);
      auto file = TRY(Statement::cached(db, kInsertFileSql));
      file->bind(1, media_id)
          .bind(2, rec.root_id)
          .bind_blob(3, rec.path_key)
          .bind(4, file_display_name(rec.path))
          .bind_optional_blob(5, rec.stamp.filesystem_id)
          .bind(6, rec.stamp.byte_size)
          .bind(7, rec.stamp.mtime_ns)
          .bind(8, rec.scan_epoch);
      TRY(file->run());
      file_id = sqlite3_last_insert_rowid(db);
      ++out.inserted;
    } else {
      file_id = row->id;
      revision = row->revision;
      const bool same_stamp = row->size == rec.stamp.byte_size &&
                              row->mtime == rec.stamp.mtime_ns &&
                              row->fsid == rec.stamp.filesystem_id;
      if (same_stamp && row->sample && *row->sample == sample) {
        ++out.unchanged;
        sample_stored = true;  // this revision's sample row holds it already
        job_stored = row->scan_job;
      } else {
        if (row->revision == std::numeric_limits<int64_t>::max())
          return err(storage::file_revision_overflow_error());
        revision = row->revision + 1;
        auto bump = TRY(Statement::cached(db, kBumpFileSql));
        bump->bind(1, file_id)
            .bind(2, revision)
            .bind(3, rec.stamp.byte_size)
            .bind(4, rec.stamp.mtime_ns)
            .bind_optional_blob(5, rec.stamp.filesystem_id);
        TRY(bump->run());
        auto media = TRY(Statement::cached(db, kBumpMediaSql));
        media->bind(1, row->media_id).bind(2, now);
        TRY(media->run());
        auto cancel = TRY(Statement::cached(db, kCancelJobsSql));
        cancel->bind(1, file_id).bind(2, revision);
        TRY(cancel->run());
        ++out.changed;
      }
      if (row->present) {
        TRY(seen_files.add(file_id, rec.scan_epoch));
      } else {
        // Its state changes too, which the holder checks of later records read.
        auto seen = TRY(Statement::cached(db, kSeenSql));
        seen->bind(1, file_id).bind(2, rec.scan_epoch);
        TRY(seen->run());
      }
    }
    if (!sample_stored) {
      auto fp = TRY(Statement::cached(db, kSampleRowSql));
      fp->bind(1, file_id).bind(2, revision).bind(3, kSampleAlgorithm).bind_blob(4, sample_bytes);
      TRY(fp->run());
    }
    prefetch.wrote(key, sample);
    if (rec.full_digest) {
      auto fp = TRY(Statement::cached(db, kFullRowSql));
      fp->bind(1, file_id)
          .bind(2, revision)
          .bind(3, kFullAlgorithm)
          .bind_blob(4, digest_bytes(*rec.full_digest));
      TRY(fp->run());
      ++out.full_digests_offered;
      out.full_digest_rows += static_cast<uint64_t>(storage::changed_rows(db));
    }
    if (rec.same_content && rec.same_content->full_digest) {
      const SameContentFile& other = *rec.same_content;
      auto fp = TRY(Statement::cached(db, kOtherFullRowSql));
      fp->bind(1, kFullAlgorithm)
          .bind_blob(2, digest_bytes(*other.full_digest))
          .bind(3, other.file_id)
          .bind(4, other.revision)
          .bind(5, other.stamp.byte_size)
          .bind(6, other.stamp.mtime_ns)
          .bind_optional_blob(7, other.stamp.filesystem_id);
      TRY(fp->run());
      out.full_digest_rows += static_cast<uint64_t>(storage::changed_rows(db));
    }
    if (!job_stored) {
      auto job = TRY(Statement::cached(db, kScanJobSql));
      job->bind(1, scan_job_key(file_id, revision)).bind(2, file_id).bind(3, revision);
      TRY(job->run());
    }
    ++out.processed;
    const auto elapsed = clock.monotonic() - began;
    if (elapsed >= kUpsertSoftLimit) break;
  }
  TRY(seen_files.flush());
  return out;
}

}  // namespace corvale::scan
