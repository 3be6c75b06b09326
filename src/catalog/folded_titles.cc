#include "catalog/folded_titles.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "catalog/list_state.h"
#include "catalog/media_filter_sql.h"
#include "catalog/text_fold.h"
#include "json/arrays.h"
#include "storage/connection.h"
#include "storage/read_pool.h"
#include "storage/statement.h"

namespace corvale::catalog {

namespace {

// Every folded text of one kind in id order, end to end: text i is
// folded[starts[i], starts[i+1]).
struct FoldedColumn {
  std::vector<int64_t> ids;
  std::vector<size_t> starts{0};
  std::string folded;

  void add(int64_t id, std::string_view text) {
    ids.push_back(id);
    folded += fold_text(text);
    starts.push_back(folded.size());
  }
  std::string_view at(size_t i) const {
    return std::string_view(folded).substr(starts[i], starts[i + 1] - starts[i]);
  }
};

// The store's records in state 'ok': the folded title and the kana title
// as stored, each record's code by its row's place.
struct StoreTitles {
  std::vector<std::string> codes;
  FoldedColumn titles;  // ids: places in codes
  std::vector<std::string> kana;
};

struct FoldedTitles {
  storage::CatalogueToken token;
  FoldedColumn media;      // media_item.title
  FoldedColumn works;      // work.title
  FoldedColumn work_codes; // work.rj_code where it is set
  StoreTitles store;
};

struct Kept {
  std::mutex mutex;
  std::shared_ptr<const FoldedTitles> titles;
};

// At most this many items' and works' titles are read again into the kept
// titles; more, and every title is read.
constexpr size_t kReadAgainItems = 4096;

Kept& kept() {
  static Kept* k = new Kept();  // never destroyed: reads may run at exit
  return *k;
}

Result<void, storage::StorageError> read_column(sqlite3* db, const char* sql, FoldedColumn& out) {
  auto st = TRY(storage::Statement::prepare(db, sql));
  while (TRY(st.step())) out.add(TRY(st.integer(0)), TRY(st.text(1)));
  return {};
}

Result<std::shared_ptr<const FoldedTitles>, storage::StorageError> read_titles(
    const storage::Storage& storage, storage::CatalogueToken token) {
  auto lease = TRY(storage::lease_read_connection(storage.read_pool(),
                                                  "corvale::catalog::title_matches"));
  sqlite3* db = lease.connection();
  auto titles = std::make_shared<FoldedTitles>();
  titles->token = token;
  // One read transaction, so that the items and the works are of one commit.
  TRY(storage::exec_batch(db, "BEGIN"));
  auto read = [&]() -> Result<void, storage::StorageError> {
    TRY(read_column(db, "SELECT id,title FROM media_item ORDER BY id", titles->media));
    TRY(read_column(db, "SELECT id,title FROM work ORDER BY id", titles->works));
    TRY(read_column(db, "SELECT id,rj_code FROM work WHERE rj_code IS NOT NULL ORDER BY id",
                    titles->work_codes));
    auto st = TRY(storage::Statement::prepare(
        db,
        "SELECT code,coalesce(title,''),coalesce(title_kana,'') FROM dlsite_work WHERE "
        "state='ok' ORDER BY code"));
    StoreTitles& store = titles->store;
    while (TRY(st.step())) {
      store.titles.add(static_cast<int64_t>(store.codes.size()), TRY(st.text(1)));
      store.codes.push_back(TRY(st.text(0)));
      store.kana.push_back(TRY(st.text(2)));
    }
    return {};
  }();
  (void)storage::exec_batch(db, "COMMIT");
  TRY(std::move(read));
  return std::shared_ptr<const FoldedTitles>(std::move(titles));
}

// `kept` with the texts of the ids `changed` (ascending) replaced by those
// read again, `now` (in id order; an id it lacks is gone), the rest kept as
// folded.
FoldedColumn patched(const FoldedColumn& kept, const std::vector<int64_t>& changed,
                     const FoldedColumn& now) {
  FoldedColumn out;
  out.ids.reserve(kept.ids.size() + now.ids.size());
  out.starts.reserve(kept.starts.size() + now.ids.size());
  out.folded.reserve(kept.folded.size() + now.folded.size());
  auto append = [&](const FoldedColumn& from, size_t i) {
    out.ids.push_back(from.ids[i]);
    out.folded += from.at(i);
    out.starts.push_back(out.folded.size());
  };
  // Both in id order: the kept texts not read again and the texts read.
  size_t j = 0;
  for (size_t i = 0; i < kept.ids.size(); ++i) {
    const int64_t id = kept.ids[i];
    while (j < now.ids.size() && now.ids[j] < id) append(now, j++);
    if (!std::binary_search(changed.begin(), changed.end(), id)) append(kept, i);
  }
  while (j < now.ids.size()) append(now, j++);
  return out;
}

// The titles kept under `kept` after commits that changed the rows of the
// items `changed.ids` and of the works `changed.work_rows` alone (their
// titles and codes among them): those items' and works' texts are read
// again and the rest kept as folded, so that an item's or a work's write
// folds a few titles instead of every title of the catalogue.
Result<std::shared_ptr<const FoldedTitles>, storage::StorageError> with_rows_read_again(
    const storage::Storage& storage, const FoldedTitles& kept, storage::CatalogueToken token,
    const storage::ChangedItems& changed) {
  auto lease = TRY(storage::lease_read_connection(storage.read_pool(),
                                                  "corvale::catalog::title_matches"));
  sqlite3* db = lease.connection();
  auto read_of = [db](const char* sql, const std::vector<int64_t>& ids,
                      FoldedColumn& out) -> Result<void, storage::StorageError> {
    auto st = TRY(storage::Statement::prepare(db, sql));
    st.bind(1, json::int_array(ids));
    while (TRY(st.step())) out.add(TRY(st.integer(0)), TRY(st.text(1)));
    return {};
  };
  FoldedColumn items;
  FoldedColumn works;
  FoldedColumn codes;
  // One read transaction, so that a work's title and code are of one commit.
  TRY(storage::exec_batch(db, "BEGIN"));
  auto read = [&]() -> Result<void, storage::StorageError> {
    if (!changed.ids.empty())
      TRY(read_of("SELECT id,title FROM media_item WHERE id IN (SELECT value FROM json_each(?1)) "
                  "ORDER BY id",
                  changed.ids, items));
    if (!changed.work_rows.empty()) {
      TRY(read_of("SELECT id,title FROM work WHERE id IN (SELECT value FROM json_each(?1)) ORDER "
                  "BY id",
                  changed.work_rows, works));
      TRY(read_of("SELECT id,rj_code FROM work WHERE id IN (SELECT value FROM json_each(?1)) AND "
                  "rj_code IS NOT NULL ORDER BY id",
                  changed.work_rows, codes));
    }
    return {};
  }();
  (void)storage::exec_batch(db, "COMMIT");
  TRY(std::move(read));
  auto titles = std::make_shared<FoldedTitles>();
  titles->token = token;
  titles->store = kept.store;
  titles->media = changed.ids.empty() ? kept.media : patched(kept.media, changed.ids, items);
  if (changed.work_rows.empty()) {
    titles->works = kept.works;
    titles->work_codes = kept.work_codes;
  } else {
    titles->works = patched(kept.works, changed.work_rows, works);
    titles->work_codes = patched(kept.work_codes, changed.work_rows, codes);
  }
  return std::shared_ptr<const FoldedTitles>(std::move(titles));
}

void add_matches(const FoldedColumn& column, std::string_view needle, std::vector<int64_t>& out) {
  for (size_t i = 0; i < column.ids.size(); ++i)
    if (instr_found(column.at(i), needle)) out.push_back(column.ids[i]);
}

}  // namespace

bool instr_found(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  size_t at = 0;
  while (true) {
    const size_t found = text.find(needle, at);
    if (found == std::string_view::npos) return false;
    // SQLite steps over continuation bytes: a match there is not one.
    if (found == 0 || (static_cast<unsigned char>(text[found]) & 0xC0) != 0x80) return true;
    at = found + 1;
  }
}

Result<TitleMatches, storage::StorageError> title_matches(const storage::Storage& storage,
                                                          std::string_view folded_query) {
  const ListState now = list_state(storage, storage::watch_bit(storage::Watch::TextListing));
  std::shared_ptr<const FoldedTitles> titles;
  std::shared_ptr<const FoldedTitles> before;
  {
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    if (k.titles && still_holds(now, k.titles->token)) titles = k.titles;
    else before = k.titles;
  }
  if (!titles) {
    // Commits that changed items' and works' own rows alone (the text
    // watch sees no store record or circle among them; a work's credits
    // are no title): those items' and works' titles alone are read again.
    std::optional<storage::ChangedItems> changed;
    if (before && now.changes && before->token.engine == now.token.engine)
      changed = storage::changed_rows_since(*now.changes, before->token.commits, now.watches);
    if (changed && changed->ids.size() + changed->work_rows.size() <= kReadAgainItems)
      titles = TRY(with_rows_read_again(storage, *before, now.token, *changed));
    else
      titles = TRY(read_titles(storage, now.token));
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    k.titles = titles;
  }
  TitleMatches out;
  const StoreTitles& store = titles->store;
  const std::string katakana = fold_kana(folded_query, KanaDirection::ToKatakana);
  const std::string hiragana = fold_kana(folded_query, KanaDirection::ToHiragana);
  for (size_t i = 0; i < store.codes.size(); ++i)
    if (instr_found(store.titles.at(i), folded_query) || instr_found(store.kana[i], katakana) ||
        instr_found(store.kana[i], hiragana))
      out.store_codes.push_back(store.codes[i]);
  add_matches(titles->media, folded_query, out.media_ids);
  add_matches(titles->works, folded_query, out.work_ids);
  std::vector<int64_t> coded;
  add_matches(titles->work_codes, folded_query, coded);
  if (!coded.empty()) {
    std::vector<int64_t> both;
    both.reserve(out.work_ids.size() + coded.size());
    std::merge(out.work_ids.begin(), out.work_ids.end(), coded.begin(), coded.end(),
               std::back_inserter(both));
    both.erase(std::unique(both.begin(), both.end()), both.end());
    out.work_ids = std::move(both);
  }
  return out;
}

}  // namespace corvale::catalog
