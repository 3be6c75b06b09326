#include "catalog/exact_duplicates.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <tuple>

#include "storage/column_watch.h"
#include "storage/statement.h"

namespace corvale::catalog {

namespace {

struct DigestRow {
  std::string digest;
  int64_t size = 0;
  int64_t media = 0;
  bool primary = false;
};

// The full digests' rows first (CROSS JOIN): there are few of them, while
// SQLite would rather walk every present file and look up its digest.
constexpr const char* kFullDigestRows =
    "SELECT xp.digest,xf.byte_size,xf.media_id,xf.is_primary FROM fingerprint xp CROSS JOIN "
    "file_entry xf ON xf.id=xp.file_id AND xf.revision=xp.file_revision WHERE "
    "xp.algorithm='blake3' AND xf.state='present'";

struct Kept {
  std::mutex mutex;
  storage::CatalogueToken token;
  std::shared_ptr<const ExactDuplicates> sets;
};

Kept& kept() {
  static Kept* k = new Kept();  // never destroyed: reads may run at exit
  return *k;
}

}  // namespace

Result<ExactDuplicates, storage::StorageError> read_exact_duplicates(sqlite3* db) {
  std::vector<DigestRow> rows;
  {
    auto stmt = TRY(storage::Statement::prepare(db, kFullDigestRows));
    while (TRY(stmt.step()))
      rows.push_back(DigestRow{stmt.column_bytes(0), TRY(stmt.integer(1)), TRY(stmt.integer(2)),
                               TRY(stmt.integer(3)) == 1});
  }
  std::sort(rows.begin(), rows.end(), [](const DigestRow& a, const DigestRow& b) {
    return std::tie(a.digest, a.size, a.media) < std::tie(b.digest, b.size, b.media);
  });
  ExactDuplicates out;
  for (size_t i = 0; i < rows.size();) {
    size_t end = i;
    while (end < rows.size() && rows[end].digest == rows[i].digest &&
           rows[end].size == rows[i].size)
      ++end;
    std::vector<int64_t> group;
    for (size_t j = i; j < end; ++j)
      if (group.empty() || group.back() != rows[j].media) group.push_back(rows[j].media);
    // Files of one item alone are no duplicates of another item.
    if (group.size() > 1) {
      for (size_t j = i; j < end; ++j)
        if (rows[j].primary) out.listed.push_back(rows[j].media);
      out.groups.push_back(std::move(group));
    }
    i = end;
  }
  std::sort(out.listed.begin(), out.listed.end());
  out.listed.erase(std::unique(out.listed.begin(), out.listed.end()), out.listed.end());
  return out;
}

Result<std::shared_ptr<const ExactDuplicates>, storage::StorageError> kept_exact_duplicates(
    const storage::Storage& storage, sqlite3* db) {
  // The token before the marks, both before the read: sets read after a
  // commit are kept under a token no newer than what they saw.
  const storage::CatalogueToken now = storage::catalogue_token(storage);
  const storage::WatchMarks marks = storage::watch_marks(storage);
  Kept& k = kept();
  {
    std::lock_guard lock(k.mutex);
    if (k.sets && storage::unchanged_since(marks, k.token, now, {storage::Watch::DuplicateListing}))
      return k.sets;
  }
  // A read inside a transaction may see a state older than the token: it
  // answers this call alone.
  const bool keepable = sqlite3_get_autocommit(db) != 0;
  auto sets = std::make_shared<const ExactDuplicates>(TRY(read_exact_duplicates(db)));
  if (!keepable) return std::shared_ptr<const ExactDuplicates>(std::move(sets));
  std::lock_guard lock(k.mutex);
  // A slower read of an older state does not replace a newer one.
  if (!k.sets || k.token.engine != now.engine || k.token.commits <= now.commits) {
    k.token = now;
    k.sets = sets;
  }
  return std::shared_ptr<const ExactDuplicates>(std::move(sets));
}

}  // namespace corvale::catalog
