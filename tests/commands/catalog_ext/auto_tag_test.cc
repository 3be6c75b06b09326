// The auto_tag command: its scope argument, its answer, and a run over a
// real catalogue through the dispatcher.
#include "commands/catalog_ext/auto_tag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_ext_test_support.h"

namespace corvale::commands {
namespace {

using catalog_ext::AutoTagScope;
using testing::CatalogExtFixture;

// Checks the auto-tag scope at two levels. The first two tests hand parsed JSON straight to the
// scope reader and compare the fields or the exact refusal text it returns. The last two go
// through the dispatcher against a catalogue built per test, where folder and file names meet
// stored contributors, organizations and tags, and check the counts answered and the rows behind
// them.
TEST(AutoTagScopeArg, ReadsObjectsArraysAndNull) {
  struct Case {
    const char* json;  // "" for an absent scope
    bool performers, studios, tags;
    bool has_ids;
    std::vector<int64_t> ids;
    int64_t root_id;  // 0: none
  };
  // An array fills the fields by position: performers, studios, tags, media_ids, root_id. So
  // [false] switches off performers and leaves the rest at their defaults. A null or absent
  // media_ids means no id filter, while [] is a filter that holds no ids; has_ids keeps the two
  // apart.
  const Case cases[] = {
      {"", true, true, true, false, {}, 0},
      {"null", true, true, true, false, {}, 0},
      {"{}", true, true, true, false, {}, 0},
      {"[]", true, true, true, false, {}, 0},
      {R"({"tags":false,"unknown":7,"media_ids":null,"root_id":null})", true, true, false, false,
       {}, 0},
      {R"({"performers":false,"media_ids":[4,0,-2],"root_id":9})", false, true, true, true,
       {4, 0, -2}, 9},
      {R"({"media_ids":[]})", true, true, true, true, {}, 0},
      {R"([true,false,true,[5],3])", true, false, true, true, {5}, 3},
      {R"([false])", false, true, true, false, {}, 0},
  };
  for (const auto& c : cases) {
    std::optional<json::Value> value;
    if (*c.json != '\0') value = json::parse(c.json).value();
    auto scope = read_auto_tag_scope(value ? &*value : nullptr);
    ASSERT_TRUE(scope.ok()) << c.json << ": " << scope.error();
    EXPECT_EQ(scope->performers, c.performers) << c.json;
    EXPECT_EQ(scope->studios, c.studios) << c.json;
    EXPECT_EQ(scope->tags, c.tags) << c.json;
    EXPECT_EQ(scope->media_ids.has_value(), c.has_ids) << c.json;
    if (c.has_ids) {
      EXPECT_EQ(*scope->media_ids, c.ids) << c.json;
    }
    EXPECT_EQ(scope->root_id.value_or(0), c.root_id) << c.json;
  }
}

TEST(AutoTagScopeArg, RefusesMistypedScopes) {
  struct Case {
    const char* json;
    const char* reason;
  };
  // Null is accepted for media_ids and root_id but not for the flags. The six-value array starts
  // with five valid values, so only its length can refuse it, and [null] shows that an array error
  // is named after the field at that position.
  const Case cases[] = {
      {R"({"studios":null})", "`studios` must be a boolean"},
      {R"({"performers":1})", "`performers` must be a boolean"},
      {R"({"root_id":"3"})", "`root_id` must be an integer or null"},
      {R"({"root_id":1.5})", "`root_id` must be an integer or null"},
      {R"({"media_ids":[1,"2"]})", "`media_ids` must be a list of integers or null"},
      {R"({"media_ids":5})", "`media_ids` must be a list of integers or null"},
      {R"([true,true,true,null,null,1])", "at most five scope values"},
      {R"([null])", "`performers` must be a boolean"},
      {R"("all")", "scope must be an object, an array or null"},
      {"7", "scope must be an object, an array or null"},
  };
  for (const auto& c : cases) {
    const auto value = json::parse(c.json).value();
    auto scope = read_auto_tag_scope(&value);
    ASSERT_FALSE(scope.ok()) << c.json;
    EXPECT_EQ(scope.error(), c.reason) << c.json;
  }
  // The parser refuses a repeated key; a value built in memory can hold one.
  const json::Value twice(json::Value::Object{{"tags", true}, {"tags", false}});
  auto scope = read_auto_tag_scope(&twice);
  ASSERT_FALSE(scope.ok());
  EXPECT_EQ(scope.error(), "duplicate field `tags`");
}

struct AutoTagFixture : CatalogExtFixture {
  int64_t root = testing::insert_root(storage, folder("lib"));

  // Returns the id of the medium, not of its file.
  int64_t media(const std::string& rel, int64_t in_root) {
    const int64_t id = testing::insert_media(storage, std::nullopt);
    testing::insert_file(storage, in_root, id, rel);
    return id;
  }
  void exec(const std::string& sql) { testing::exec_write(storage, sql); }
};

TEST(AutoTagCommand, LinksPublishesAndRunsAgainWithoutChanges) {
  AutoTagFixture f;
  const int64_t child = testing::insert_root(f.storage, f.folder("lib/child"), f.root);
  f.exec("INSERT INTO contributor(name,kind,aliases_json) VALUES('Nana Mi','person','[\"Nanami\"]')");
  f.exec("INSERT INTO organization(name,kind) VALUES('Moon Light','circle')");
  f.exec("INSERT INTO tag(namespace,canonical_key,display_name) VALUES('user','asmr','ASMR')");
  f.media("Moon Light/Nanami/01 ASMR.wav", f.root);
  f.media("Moon Light/02.wav", child);
  const uint64_t before = f.state.library_generation->load();

  // Two media exist but one is scanned: root_id takes the files of that root alone, not those of
  // the root nested in its folder. The one path gives all three links, the folder Nanami being an
  // alias of Nana Mi.
  EXPECT_EQ(f.call("auto_tag", R"({"scope":{"root_id":)" + std::to_string(f.root) + "}}"),
            R"(ok {"scanned":1,"performers_linked":1,"studios_linked":1,"tags_linked":1})");
  EXPECT_GT(f.state.library_generation->load(), before);
  // Links already there are not counted again, so the one new link is from 02.wav in the child
  // root to Moon Light.
  EXPECT_EQ(f.call("auto_tag"),
            R"(ok {"scanned":2,"performers_linked":0,"studios_linked":1,"tags_linked":0})");
  const int64_t revisions = f.value("SELECT sum(revision) FROM media_item");
  EXPECT_EQ(f.call("auto_tag", R"({"scope":null})"),
            R"(ok {"scanned":2,"performers_linked":0,"studios_linked":0,"tags_linked":0})");
  // A run with nothing to link must leave the items' revisions alone.
  EXPECT_EQ(f.value("SELECT sum(revision) FROM media_item"), revisions);
}

TEST(AutoTagCommand, ScopesThatSelectNothingOrAreRefused) {
  AutoTagFixture f;
  f.exec("INSERT INTO organization(name,kind) VALUES('Moon','studio')");
  f.media("Moon/01.wav", f.root);
  struct Case {
    const char* args;
    const char* answer;
  };
  // An empty id list selects nothing; it does not widen to the whole catalogue. Ids below 1 pass
  // the reader but the command refuses them. With all three flags off the same id 0 gets zero
  // counts, so that case is answered without the id check.
  const Case cases[] = {
      {R"({"scope":{"media_ids":[]}})",
       R"(ok {"scanned":0,"performers_linked":0,"studios_linked":0,"tags_linked":0})"},
      {R"({"scope":{"media_ids":[0]}})", "err INVALID_IDS"},
      {R"({"scope":{"media_ids":[-3]}})", "err INVALID_IDS"},
      {R"({"scope":[false,false,false,[0]]})",
       R"(ok {"scanned":0,"performers_linked":0,"studios_linked":0,"tags_linked":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.call("auto_tag", c.args), c.answer) << c.args;
  EXPECT_EQ(f.call("auto_tag", R"({"scope":{"tags":"no"}})"),
            "err invalid args `scope` for command `auto_tag`: `tags` must be a boolean");
  // Moon/01.wav would match the studio Moon, so a case that ran too widely would show up here.
  EXPECT_EQ(f.value("SELECT count(*) FROM media_item WHERE organization_id IS NOT NULL"), 0);
}

}  // namespace
}  // namespace corvale::commands
