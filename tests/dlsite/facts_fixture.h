// A catalogue for the store facts tests: the evidence store's temporary
// catalogue with writers for persons with store ids, stored products and
// queue rows, and readers of the contributors and store rows they leave.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dlsite/product.h"
#include "organize/store/store_fixture.h"
#include "records/store_records.h"

namespace corvale::dlsite::testing {

using corvale::testing::sql_text;

// An absent value becomes the bare word NULL, so the column holds SQL NULL and not a text. A
// present but empty string still goes through sql_text.
inline std::string sql_opt(const std::optional<std::string>& text) {
  return text ? sql_text(*text) : "NULL";
}

inline records::Creator creator(std::string role, std::string name,
                                std::optional<std::string> id = std::nullopt) {
  return records::Creator{std::move(role), std::move(name), std::move(id)};
}

// Only the role is fixed here. A test that needs another role calls creator itself.
inline records::Creator voice(std::string name, std::optional<std::string> id = std::nullopt) {
  return creator("voice_actor", std::move(name), std::move(id));
}

// The writers insert with plain SQL, so a test sets its starting rows without running the code it
// checks. They name only the columns a test cares about and leave the others to the table.
class FactsCatalogue : public organize::testing::StoreCatalogue {
 protected:
  explicit FactsCatalogue(std::shared_ptr<const corvale::Clock> storage_clock = nullptr)
      : StoreCatalogue(std::move(storage_clock)) {}

  // The aliases must already be JSON text, because they are stored as given. The result serves as
  // the contributor id in later calls.
  int64_t person(const std::string& name, const std::string& aliases_json = "[]",
                 const std::optional<std::string>& dlsite_id = std::nullopt) {
    return insert("INSERT INTO contributor(name,kind,aliases_json,dlsite_id) VALUES(" +
                  sql_text(name) + ",'person'," + sql_text(aliases_json) + "," +
                  sql_opt(dlsite_id) + ")");
  }
  // The code is stored without a check of its form, and the title is the same for each work, so
  // tests tell these works apart by id or code.
  int64_t coded_work(const std::string& rj_code, std::optional<int64_t> org = std::nullopt) {
    return insert("INSERT INTO work(title,rj_code,organization_id) VALUES('w'," +
                  sql_text(rj_code) + "," + (org ? std::to_string(*org) : "NULL") + ")");
  }
  // May be called several times for one work, which then has several codes to choose from.
  void product_code(int64_t work_id, const std::string& code) {
    exec("INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES(" + sql_text(code) + "," +
         std::to_string(work_id) + ",'user')");
  }
  // The queued time is fixed at 5, so rows written here tie on time and their order rests on
  // insertion. There is no conflict clause, so a code that is already waiting cannot be queued
  // again this way.
  void queue(const std::string& code, std::optional<int64_t> work_id = std::nullopt) {
    exec("INSERT INTO dlsite_queue(code,work_id,queued_ms) VALUES(" + sql_text(code) + "," +
         (work_id ? std::to_string(*work_id) : "NULL") + ",5)");
  }
  void credit(int64_t work_id, int64_t person_id, const std::string& role) {
    exec("INSERT INTO work_credit(work_id,contributor_id,role) VALUES(" + std::to_string(work_id) +
         "," + std::to_string(person_id) + "," + sql_text(role) + ")");
  }
  void media_credit(int64_t media_id, int64_t person_id, const std::string& role) {
    exec("INSERT INTO media_credit(media_id,contributor_id,role) VALUES(" +
         std::to_string(media_id) + "," + std::to_string(person_id) + "," + sql_text(role) + ")");
  }
  // A stored row of the code as the table holds it.
  void stored(const std::string& code, const std::string& state, std::optional<int64_t> work_id,
              const std::optional<std::string>& circle_id = std::nullopt,
              const std::optional<std::string>& title = std::nullopt) {
    // The fetch time is fixed at 7. A test that still reads 7 after a call knows that the row was
    // not written anew.
    exec("INSERT INTO dlsite_work(code,work_id,state,fetched_ms,title,circle_id) VALUES(" +
         sql_text(code) + "," + (work_id ? std::to_string(*work_id) : "NULL") + "," +
         sql_text(state) + ",7," + sql_opt(title) + "," + sql_opt(circle_id) + ")");
  }

  // "id|name|aliases_json|dlsite_id" of every person by id.
  std::vector<std::string> persons() {
    // A missing store id is printed as NULL, which keeps it apart from an empty one.
    return lines(
        "SELECT id,name,aliases_json,coalesce(dlsite_id,'NULL') FROM contributor WHERE "
        "kind='person' ORDER BY id");
  }
  // "field|value|source|status|detail" of the work's evidence by field, then id.
  std::vector<std::string> evidence_of(int64_t work_id) {
    // The id as second key keeps several values of one field in a steady order, so tests can
    // compare the whole list.
    return lines("SELECT field,value,source,status,detail FROM work_evidence WHERE work_id=" +
                 std::to_string(work_id) + " ORDER BY field,id");
  }
  // The code's dlsite_work row, every column joined by '|'.
  std::vector<std::string> store_row(const std::string& code) {
    // The list is empty when the code has no row. The columns are named one by one, so their order
    // in the text does not depend on the table's layout.
    return lines(
        "SELECT code,work_id,state,fetched_ms,title,title_kana,circle_name,circle_id,"
        "release_date,work_type,work_type_label,age_category,creators_json,genres_json,"
        "translations_json FROM dlsite_work WHERE code=" +
        sql_text(code));
  }
  // The queue holds a code at most once, so the result is 0 or 1.
  int64_t queued(const std::string& code) {
    return query_int("SELECT count(*) FROM dlsite_queue WHERE code=" + sql_text(code));
  }
  // "media id|revision|updated_ms" of the work's media.
  std::vector<std::string> revisions(int64_t work_id) {
    // Reading this before and after a call shows which media the call touched.
    return lines("SELECT id,revision,updated_ms FROM media_item WHERE work_id=" +
                 std::to_string(work_id) + " ORDER BY id");
  }
};

}  // namespace corvale::dlsite::testing
