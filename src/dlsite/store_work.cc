#include "dlsite/store_work.h"

#include <memory>
#include <utility>

#include "catalog/store_code_sql.h"
#include "dlsite/product.h"
#include "dlsite/service.h"
#include "dlsite/store_heal.h"
#include "json/writer.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::dlsite {

using storage::Statement;
using storage::StorageError;

std::string store_page_url(std::string_view host, std::string_view code) {
  std::string url = "https://";
  url += host;
  url += "/maniax/work/=/product_id/";
  url += code;
  url += ".html";
  return url;
}

Result<std::string, std::string> store_work_url(std::string_view host, std::string_view code) {
  if (!is_store_code(code)) return Err{std::string(kBadStoreCode)};
  return store_page_url(host, code);
}

Result<std::optional<DlsiteWork>, StorageError> load_store_work(sqlite3* db, int64_t work_id,
                                                               std::string_view host) {
  std::optional<std::string> code;
  {
    auto st = TRY(Statement::cached(
        db, "SELECT " + catalog::store_code_sql("w") + " FROM work w WHERE w.id=?1"));
    st->bind(1, work_id);
    if (TRY(st->step())) code = TRY(st->optional_text(0));
  }
  auto st = TRY(Statement::cached(
      db,
      "SELECT code,state,title,title_kana,circle_name,circle_id,release_date,work_type,"
      "work_type_label,age_category,creators_json,genres_json,translations_json,fetched_ms FROM "
      "dlsite_work WHERE code=?1 OR work_id=?2 ORDER BY code IS ?1 DESC LIMIT 1"));
  if (code)
    st->bind(1, *code);
  else
    st->bind_null(1);
  st->bind(2, work_id);
  if (!TRY(st->step())) return std::optional<DlsiteWork>{};
  DlsiteWork w;
  w.code = TRY(st->text(0));
  w.url = store_page_url(host, w.code);
  w.state = TRY(st->text(1));
  w.title = TRY(st->optional_text(2));
  w.title_kana = TRY(st->optional_text(3));
  w.circle_name = TRY(st->optional_text(4));
  w.circle_id = TRY(st->optional_text(5));
  w.release_date = TRY(st->optional_text(6));
  w.work_type = TRY(st->optional_text(7));
  w.work_type_label = TRY(st->optional_text(8));
  w.age_category = TRY(st->optional_integer(9));
  if (auto creators = records::parse_creators(TRY(st->text(10))))
    w.creators = std::move(creators).value();
  w.genres = stored_text_list(TRY(st->text(11)));
  w.translations = stored_text_list(TRY(st->text(12)));
  w.fetched_ms = TRY(st->integer(13));
  return std::optional<DlsiteWork>{std::move(w)};
}

namespace {

void write_optional(json::Writer& w, const std::optional<std::string>& text) {
  if (text)
    w.write_string(*text);
  else
    w.write_null();
}

void write_texts(json::Writer& w, const std::vector<std::string>& texts) {
  w.begin_array();
  for (const std::string& t : texts) w.write_string(t);
  w.end_array();
}

}  // namespace

std::string write_dlsite_work(const std::optional<DlsiteWork>& work) {
  json::Writer w;
  if (!work) {
    w.write_null();
    return w.take();
  }
  w.begin_object();
  w.key("code");
  w.write_string(work->code);
  w.key("url");
  w.write_string(work->url);
  w.key("state");
  w.write_string(work->state);
  w.key("title");
  write_optional(w, work->title);
  w.key("titleKana");
  write_optional(w, work->title_kana);
  w.key("circle");
  if (work->circle_name) {
    w.begin_object();
    w.key("name");
    w.write_string(*work->circle_name);
    w.key("id");
    write_optional(w, work->circle_id);
    w.end_object();
  } else {
    w.write_null();
  }
  records::write_creators_field(w, work->creators);
  w.key("releaseDate");
  write_optional(w, work->release_date);
  w.key("workType");
  write_optional(w, work->work_type);
  w.key("workTypeLabel");
  write_optional(w, work->work_type_label);
  w.key("ageCategory");
  if (work->age_category)
    w.write_i64(*work->age_category);
  else
    w.write_null();
  w.key("translations");
  write_texts(w, work->translations);
  w.key("genres");
  write_texts(w, work->genres);
  w.key("fetchedMs");
  w.write_i64(work->fetched_ms);
  w.end_object();
  return w.take();
}

asio::awaitable<Result<std::optional<DlsiteWork>, StorageError>> Service::work(int64_t work_id) {
  std::shared_ptr<Service> self = shared_from_this();
  auto read = storage::read_on_lease(
      storage_, "corvale::dlsite::Service::work",
      [work_id, host = store_host()](sqlite3* db) { return load_store_work(db, work_id, host); });
  co_return co_await std::move(read);
}

}  // namespace corvale::dlsite
