#include "catalog/folded_titles.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "catalog/list_state.h"
#include "catalog/media_filter_sql.h"
#include "catalog/text_fold.h"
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
  {
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    if (k.titles && still_holds(now, k.titles->token)) titles = k.titles;
  }
  if (!titles) {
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
