// The organizer command fixture with a library: a root folder on disk,
// live works (a media item whose primary file entry is present), people,
// circles, genre tags, store records and the all-ages setting, works made
// in bulk, and a reader of JSON answers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "organizer_test_support.h"
#include "support/sql_literals.h"

namespace corvale::commands::testing {

using corvale::testing::sql_text;

struct LibraryFixture : OrganizerFixture {
  LibraryFixture() {
    std::filesystem::create_directories(library);
    root = insert_root(storage, library.string());
  }

  std::filesystem::path library = dir.path() / "lib";
  int64_t root = 0;
  const uint64_t generation_at_start = published();

  // Library progress publications since the fixture was made.
  uint64_t publications() const { return published() - generation_at_start; }

  // A media item of the work whose primary file entry is in `state`.
  int64_t media(int64_t work_id, const std::string& state = "present",
                const std::string& rel = "") {
    const int64_t m = insert_media(storage, work_id);
    insert_file(storage, root, m, rel.empty() ? "f" + std::to_string(m) : rel, state);
    return m;
  }
  int64_t live_work(const std::string& title = "W") {
    const int64_t w = work(title);
    media(w);
    return w;
  }

  int64_t person(const std::string& name) {
    exec_write(storage,
               "INSERT INTO contributor(name,kind) VALUES(" + sql_text(name) + ",'person')");
    return value("SELECT max(id) FROM contributor");
  }
  void credit(int64_t work_id, int64_t person_id, const std::string& role) {
    exec_write(storage, "INSERT INTO work_credit VALUES(" + std::to_string(work_id) + "," +
                            std::to_string(person_id) + "," + sql_text(role) + ")");
  }
  int64_t org(const std::string& name, const std::string& kind = "circle") {
    exec_write(storage, "INSERT INTO organization(name,kind) VALUES(" + sql_text(name) + "," +
                            sql_text(kind) + ")");
    return value("SELECT max(id) FROM organization");
  }
  void set_circle(int64_t work_id, int64_t org_id) {
    exec_write(storage, "UPDATE work SET organization_id=" + std::to_string(org_id) +
                            " WHERE id=" + std::to_string(work_id));
  }
  // The tag accepted (or refused) on every media item of the work.
  void tag_work(int64_t work_id, int64_t tag_id, int accepted = 1) {
    exec_write(storage, "INSERT INTO manual_tag SELECT id," + std::to_string(tag_id) + "," +
                            std::to_string(accepted) +
                            ",1 FROM media_item WHERE work_id=" + std::to_string(work_id));
  }
  // A store record in state 'ok' that names the work.
  void store(const std::string& code, std::optional<int64_t> work_id, int age,
             const std::string& type = "SOU", std::optional<std::string> label = std::nullopt) {
    exec_write(storage,
               "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,work_type,work_type_label,"
               "age_category) VALUES(" +
                   sql_text(code) + "," + (work_id ? std::to_string(*work_id) : "NULL") +
                   ",'ok',1," + sql_text(type) + "," + (label ? sql_text(*label) : "NULL") + "," +
                   std::to_string(age) + ")");
  }
  // The "library.all_ages_only" setting as its JSON text.
  void all_ages_only(const std::string& json) {
    exec_write(storage, "INSERT OR REPLACE INTO app_setting VALUES('library.all_ages_only'," +
                            sql_text(json) + ",1)");
  }

  // `n` live works titled "B<i>", one media item each; their ids ascending.
  std::vector<int64_t> live_works(int n) {
    const int64_t before = value("SELECT coalesce(max(id),0) FROM work");
    const int64_t media_before = value("SELECT coalesce(max(id),0) FROM media_item");
    exec_write(storage, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
                            std::to_string(n) + ") INSERT INTO work(title) SELECT 'B'||i FROM n");
    exec_write(storage,
               "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,updated_ms) "
               "SELECT id,'audio','t','t',1,1 FROM work WHERE id>" +
                   std::to_string(before) + " ORDER BY id");
    exec_write(storage,
               "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
               "byte_size,mtime_ns,is_primary,state) SELECT id," +
                   std::to_string(root) +
                   ",CAST('b'||id AS BLOB),CAST('b'||id AS BLOB),'f',1,1,1,'present' FROM "
                   "media_item WHERE id>" +
                   std::to_string(media_before));
    std::vector<int64_t> ids;
    for (int i = 1; i <= n; ++i) ids.push_back(before + i);
    return ids;
  }
};

// The answer's JSON ("ok " taken off); a failed call fails the test.
inline json::Value answer_json(const std::string& answer) {
  EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
  if (answer.rfind("ok ", 0) != 0) return json::Value();
  auto parsed = json::parse(answer.substr(3));
  EXPECT_TRUE(parsed.ok()) << answer;
  return parsed.ok() ? std::move(parsed).value() : json::Value();
}

// The length of the answer's top-level array; -1 when it is none.
inline int64_t array_size(const std::string& answer) {
  const json::Value v = answer_json(answer);
  return v.as_array() ? static_cast<int64_t>(v.as_array()->size()) : -1;
}

}  // namespace corvale::commands::testing
