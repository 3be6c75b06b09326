// The search commands through the dispatcher: the loading answer, the
// argument errors, the limit of the scene search, the rows and ids they
// answer and the texts they pass on.
#include "commands/semantic/semantic_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/desktop_state.h"
#include "commands/semantic/semantic_errors.h"
#include "dispatch_test_support.h"
#include "json/arrays.h"
#include "json/value.h"
#include "semantic_service/search/search.h"
#include "semantic_service/search/search_fixture.h"
#include "semantic_service/service_cell.h"

namespace corvale::commands {
namespace {

using corvale::testing::writer_exec;
using testing::await_on_runtime;
using testing::call_command;
using testing::family_registry;

class SemanticCommands : public semantic_service::testing::SearchFixture {
 protected:
  SemanticCommands() {
    objects_->manage(cell_);
    // The fixture owns the service; the cell shares it without owning it.
    shared_ = std::shared_ptr<worker::SemanticService>(&service(), [](worker::SemanticService*) {});
  }
  void load() { ASSERT_TRUE(cell_->set(shared_)); }

  std::string call(const std::string& name, const std::string& args) {
    auto parsed = json::parse(args);
    if (!parsed) return "unreadable arguments";
    return call_command(family_registry<register_semantic_commands>(), objects_, name, *parsed);
  }

  std::shared_ptr<ManagedObjects> objects_ = std::make_shared<ManagedObjects>();
  std::shared_ptr<semantic_service::SemanticServiceCell> cell_ =
      std::make_shared<semantic_service::SemanticServiceCell>();
  std::shared_ptr<worker::SemanticService> shared_;
};

// As set-up wires it: the cell is one of the desktop state's service
// objects, and the commands find the service there once it is loaded.
TEST_F(SemanticCommands, TheCellAmongTheDesktopStatesServicesServesTheCommands) {
  answer_searches(2);
  auto state = new_desktop_state(storage(), dir_ / "preview-cache");
  ASSERT_TRUE(state.ok()) << state.error();
  auto shared_state = std::make_shared<DesktopState>(std::move(state).value());
  auto cell = std::make_shared<semantic_service::SemanticServiceCell>();
  shared_state->services->manage(cell);
  auto objects = std::make_shared<ManagedObjects>();
  objects->manage(shared_state);
  const json::Value args = MUST(json::parse(R"({"query":"sea"})"));
  EXPECT_EQ(call_command(family_registry<register_semantic_commands>(), objects, "semantic_search",
                         args),
            "err search_model_loading");
  ASSERT_TRUE(cell->set(shared_));
  EXPECT_EQ(call_command(family_registry<register_semantic_commands>(), objects, "semantic_search",
                         args),
            "ok []");
}

TEST_F(SemanticCommands, BeforeTheServiceIsLoadedBothAnswerLoadingAndNoModelStarts) {
  answer_searches(4);
  for (const char* name : {"semantic_search", "scene_search"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name, R"({"query":"sea"})"), "err search_model_loading");
    auto bare = std::make_shared<ManagedObjects>();  // no cell at all
    EXPECT_EQ(call_command(family_registry<register_semantic_commands>(), bare, name,
                           MUST(json::parse(R"({"query":"sea"})"))),
              "err search_model_loading");
  }
  EXPECT_EQ(model_starts(), 0u);
}

// Once the service found no usable model pack the cell stays empty for good:
// both commands say the pack is missing rather than asking to wait.
TEST_F(SemanticCommands, WithoutAModelPackBothAnswerMissing) {
  answer_searches(2);
  cell_->mark_missing();
  for (const char* name : {"semantic_search", "scene_search"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name, R"({"query":"sea"})"), "err search_model_missing");
  }
  EXPECT_EQ(model_starts(), 0u);
}

TEST_F(SemanticCommands, ArgumentsThatDoNotReadAreTheArgumentError) {
  load();
  const struct {
    const char* name;
    const char* args;
    const char* key;
  } cases[] = {
      {"semantic_search", R"({})", "query"},
      {"semantic_search", R"({"query":5})", "query"},
      {"scene_search", R"({"limit":3})", "query"},
      {"scene_search", R"({"query":"sea","limit":-1})", "limit"},
      {"scene_search", R"({"query":"sea","limit":1.5})", "limit"},
      {"scene_search", R"({"query":"sea","limit":4294967296})", "limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string answer = call(c.name, c.args);
    EXPECT_EQ(answer.rfind(std::string("err invalid args `") + c.key + "` for command `" + c.name +
                               "`",
                           0),
              0u)
        << answer;
  }
  EXPECT_EQ(model_starts(), 0u);
}

TEST_F(SemanticCommands, SemanticSearchAnswersTheIdsInRankOrder) {
  load();
  answer_searches(2);
  EXPECT_EQ(call("semantic_search", R"({"query":"sea"})"), "ok []");
  const int64_t b = add_item(0.4, 1);
  const int64_t a = add_item(0.8, 2);
  const int64_t c = add_item(0.1, 3);
  EXPECT_EQ(call("semantic_search", R"({"query":"sea"})"), "ok " + json::int_array({a, b, c}));
}

TEST_F(SemanticCommands, SceneSearchKeepsTheFirstLimitIds) {
  load();
  for (int i = 0; i < 200; ++i) add_item(0.5, i);
  const std::vector<int64_t> ranked = ranked_items();
  const struct {
    const char* args;
    size_t rows;
  } cases[] = {
      {R"({"query":"sea"})", 100},
      {R"({"query":"sea","limit":null})", 100},
      {R"({"query":"sea","limit":0})", 1},
      {R"({"query":"sea","limit":7})", 7},
      {R"({"query":"sea","limit":1000})", 128},
  };
  answer_searches(static_cast<int>(std::size(cases)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string answer = call("scene_search", c.args);
    ASSERT_EQ(answer.rfind("ok [", 0), 0u) << answer.substr(0, 200);
    auto rows = MUST(json::parse(answer.substr(3)));
    ASSERT_EQ(rows.as_array()->size(), c.rows);
    for (size_t i = 0; i < c.rows; ++i) {
      int64_t id = 0;
      ASSERT_TRUE((*rows.as_array())[i].find("media_id")->get_i64(id));
      EXPECT_EQ(id, ranked[i]) << i;
    }
  }
}

TEST_F(SemanticCommands, SceneSearchAnswersRowsOfTheItemsStillThere) {
  load();
  answer_searches(2);
  EXPECT_EQ(call("scene_search", R"({"query":"sea"})"), "ok []");
  const int64_t second = add_item(0.5, 1);
  const int64_t first = add_item(0.9, 2);
  const int64_t gone = add_item(0.7, 3);
  // Indexed, then deleted: the next search's pass removes it from the table,
  // so its id never reaches the rows; the others keep their order.
  writer_exec(storage(), "DELETE FROM media_item WHERE id=" + std::to_string(gone));
  const std::string row = R"(,"work_id":null,"work_title":null,"cover_id":null,"media_title":"p"})";
  EXPECT_EQ(call("scene_search", R"({"query":"sea"})"),
            "ok [{\"media_id\":" + std::to_string(first) + row + ",{\"media_id\":" +
                std::to_string(second) + row + "]");
}

TEST_F(SemanticCommands, FailuresAnswerTheirCodes) {
  load();
  // The model's own refusal, its text the detail.
  for (const char* name : {"semantic_search", "scene_search"}) {
    SCOPED_TRACE(name);
    answer_searches(0, "send {\"Error\":\"search_query_length\"}");
    EXPECT_EQ(call(name, R"({"query":"sea"})"),
              R"(err SEARCH_MODEL_FAILED {"detail":"search_query_length"})");
    await_on_runtime(worker::stop_model_process(service()));
  }
  const int64_t file = add_file();
  add_embeddings(add_run(file), space(), semantic_service::testing::blob_of(query()), 256);
  answer_searches(2);
  EXPECT_EQ(call("scene_search", R"({"query":"sea"})"), "err search_index_busy");

  // A rows query that cannot be prepared (its work table is gone): a
  // storage error, its code in front of the storage error's own text.
  writer_exec(storage(), "ALTER TABLE work RENAME TO work_elsewhere");
  auto direct = semantic_service::scene_search(storage().read_pool(),
                                               json::int_array({media_of(file)}));
  ASSERT_FALSE(direct.ok());
  EXPECT_NE(storage::to_string(direct.error()).find("no such table"), std::string::npos)
      << storage::to_string(direct.error());
  EXPECT_EQ(call("scene_search", R"({"query":"sea"})"),
            "err STORAGE_ERROR: " + storage::to_string(direct.error()));
}

// Each failed step of a search, as the interface receives it.
TEST(SearchCommandError, EachStepHasItsCode) {
  using Step = semantic_service::SearchFailure::Step;
  const storage::StorageError closed{storage::Closed{}};
  struct Case {
    const char* name;
    semantic_service::SearchFailure failure;
    ErrorCode code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"busy", {Step::Busy, {}, std::nullopt}, codes::SEARCH_INDEX_BUSY, "search_index_busy"},
      {"model", {Step::Model, "search_query_length", std::nullopt}, codes::SEARCH_MODEL_FAILED,
       R"(SEARCH_MODEL_FAILED {"detail":"search_query_length"})"},
      {"table", {Step::Index, "unsupported index path", std::nullopt}, codes::SEARCH_INDEX_FAILED,
       R"(SEARCH_INDEX_FAILED {"detail":"unsupported index path"})"},
      {"mapping", {Step::Catalogue, storage::to_string(closed), closed}, codes::STORAGE_ERROR,
       "STORAGE_ERROR: " + storage::to_string(closed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandError error = search_command_error(c.failure);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.text(), c.text);
  }
}

}  // namespace
}  // namespace corvale::commands
