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

// At most this many items' titles are read again into the kept titles;
// more, and every title is read.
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

// The titles kept under `kept` after commits that changed the rows of the
// items `changed` alone (their titles among them): those items' titles are
// read again and the rest kept as folded, so that an item's write folds one
// title instead of every title of the catalogue.
Result<std::shared_ptr<const FoldedTitles>, storage::StorageError> with_items_read_again(
    const storage::Storage& storage, const FoldedTitles& kept, storage::CatalogueToken token,
    const std::vector<int64_t>& changed) {
  auto lease = TRY(storage::lease_read_connection(storage.read_pool(),
                                                  "corvale::catalog::title_matches"));
  FoldedColumn now;
  auto st = TRY(storage::Statement::prepare(
      lease.connection(),
      "SELECT id,title FROM media_item WHERE id IN (SELECT value FROM json_each(?1)) ORDER BY "
      "id"));
  st.bind(1, json::int_array(changed));
  while (TRY(st.step())) now.add(TRY(st.integer(0)), TRY(st.text(1)));
  auto titles = std::make_shared<FoldedTitles>(kept);
  titles->token = token;
  FoldedColumn media;
  media.ids.reserve(kept.media.ids.size() + now.ids.size());
  media.starts.reserve(kept.media.starts.size() + now.ids.size());
  media.folded.reserve(kept.media.folded.size() + now.folded.size());
  auto append = [&](const FoldedColumn& from, size_t i) {
    media.ids.push_back(from.ids[i]);
    media.folded += from.at(i);
    media.starts.push_back(media.folded.size());
  };
  // Both in id order: the kept items not read again and the items read.
  size_t j = 0;
  for (size_t i = 0; i < kept.media.ids.size(); ++i) {
    const int64_t id = kept.media.ids[i];
    while (j < now.ids.size() && now.ids[j] < id) append(now, j++);
    if (!std::binary_search(changed.begin(), changed.end(), id)) append(kept.media, i);
  }
  while (j < now.ids.size()) append(now, j++);
  titles->media = std::move(media);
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
    // Commits that changed items' own rows alone (the text watch sees no
    // work, store record or credit among them): those items' titles alone
    // are read again.
    std::optional<storage::ChangedItems> changed;
    if (before && now.changes && before->token.engine == now.token.engine)
      changed = storage::changed_items_since(*now.changes, before->token.commits, now.watches);
    if (changed && changed->ids.size() <= kReadAgainItems)
      titles = TRY(with_items_read_again(storage, *before, now.token, changed->ids));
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
