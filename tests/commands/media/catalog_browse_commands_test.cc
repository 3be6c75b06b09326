// The registered browsing commands, called as the shell calls them.
#include <gtest/gtest.h>

#include "catalog/near_duplicates.h"
#include "commands/desktop_state.h"
#include "commands/media/media_commands.h"
#include "catalog/media_list.h"
#include "dispatch_test_support.h"
#include "json/value.h"
#include "media_browse_fixture.h"

namespace corvale::commands {
using catalog::list_media_db;
using catalog::seek_media;
using catalog::write_media_page;

using catalog::NearDuplicateGroups;
using catalog::NearDuplicateOptions;
using catalog::NearDuplicateService;

namespace {

// The answer of one handler, awaited on the shared runtime.
asio::awaitable<std::optional<CommandResult>> run_handler(TaskHandler handler,
                                                          CommandRequest& request) {
  // The handler is a by-value parameter, so the coroutine frame keeps its own copy alive. The
  // request is only referred to and has to outlive the await, which call() ensures by blocking
  // while it owns it.
  co_return co_await handler(request);
}

// Looks up handlers by name in the media registry and awaits them directly, with the managed
// objects as their only context. The state shares the fixture's storage, so rows added by the
// helpers are what the commands read.
class MediaBrowseCommandsTest : public testing::MediaBrowseFixture {
 protected:
  void SetUp() override {
    // The base has to run first: it opens the storage that store() hands to the new state.
    MediaBrowseFixture::SetUp();
    auto state = new_desktop_state(store(), preview_.path() / "preview");
    ASSERT_TRUE(state.ok()) << state.error();
    manage_desktop_state(*objects_, std::make_shared<DesktopState>(std::move(state).value()));
  }
  void TearDown() override {
    // Drops this fixture's hold on the state before the base class closes the storage the state
    // was built on.
    objects_ = std::make_shared<ManagedObjects>();
    MediaBrowseFixture::TearDown();
  }
  CommandResult call(const std::string& name, const std::string& args_json) {
    auto handler = testing::family_registry<register_media_commands>().task_handler(name);
    EXPECT_NE(handler, nullptr) << name;
    // EXPECT does not stop the function, so an unknown name returns an error here instead of
    // calling a null handler.
    if (handler == nullptr) return command_error(codes::MESSAGE, "no handler");
    CommandRequest request;
    request.name = name;
    auto args = json::parse(args_json);
    EXPECT_TRUE(args.ok()) << args_json;
    request.args = std::move(args).value();
    request.context.objects = objects_;
    return *testing::await_on_runtime(run_handler(handler, request));
  }
  // Gives "ok" for a success, so a command that should have failed shows up as a plain text
  // mismatch.
  static std::string error_of(const CommandResult& r) { return r.ok() ? "ok" : r.error().text(); }

  testing::TempDir preview_;
  std::shared_ptr<ManagedObjects> objects_ = std::make_shared<ManagedObjects>();
};

TEST_F(MediaBrowseCommandsTest, ListAndSeekAnswerTheirJson) {
  // Creates m1 to m5 at 100 to 500 ms. The list runs newest first, so index 0 is m5 and index 3 is
  // m2.
  for (int i = 1; i <= 5; ++i) add_media("m" + std::to_string(i), i * 100);
  auto first = call("list_media", R"({"filter":{},"limit":2})");
  ASSERT_TRUE(first.ok()) << error_of(first);
  auto expected = list_media_db(store(), records::MediaFilter{}, std::nullopt, 2);
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(first->text, write_media_page(*expected));

  const std::string snapshot = records::write_cursor(expected->snapshot);
  auto seek = call("seek_media", R"({"filter":{},"index":3,"snapshot":)" + snapshot + "}");
  ASSERT_TRUE(seek.ok()) << error_of(seek);
  // The cursor for index 3 names the row before it, index 2, which is m3 with created_ms 300 and
  // id 3. Reading "next" from there starts at index 3.
  EXPECT_NE(seek->text.find("\"created_ms\":300,\"id\":3,\"direction\":\"next\",\"index\":3"),
            std::string::npos);
  auto top = call("seek_media", R"({"filter":{},"index":0,"snapshot":)" + snapshot + "}");
  ASSERT_TRUE(top.ok());
  // Index 0 has no row before it, so the answer is null: start from the top without a cursor.
  EXPECT_EQ(top->text, "null");
  auto next = call("list_media", R"({"filter":{},"limit":2,"cursor":)" +
                                     records::write_cursor(*expected->next_cursor) + "}");
  ASSERT_TRUE(next.ok());
  // The first page held indexes 0 and 1, so the page after its cursor starts at 2.
  EXPECT_NE(next->text.find("\"start_index\":2"), std::string::npos);
}

TEST_F(MediaBrowseCommandsTest, ErrorTexts) {
  // Both the limit and the kind are wrong here, and the limit is reported. The next call repairs
  // the limit, and only then does the bad kind show.
  EXPECT_EQ(error_of(call("list_media", R"({"filter":{"kind":"x"},"limit":0})")), "INVALID_LIMIT");
  EXPECT_EQ(error_of(call("list_media", R"({"filter":{"kind":"x"},"limit":5})")), "INVALID_FILTER");
  // For arguments that are absent or of the wrong type the check looks for the quoted argument
  // name only, not the whole message.
  EXPECT_NE(error_of(call("list_media", R"({"filter":{}})")).find("`limit`"), std::string::npos);
  EXPECT_NE(error_of(call("list_media", R"({"filter":{},"limit":-1})")).find("`limit`"),
            std::string::npos);
  EXPECT_NE(
      error_of(call("list_media", R"({"filter":{},"limit":2,"cursor":{"id":1}})")).find("`cursor`"),
      std::string::npos);
  EXPECT_EQ(error_of(call("get_media", R"({"mediaId":77})")), "MEDIA_MISSING");
  // The filter, the media id and the delta are all bad, as the catalogue is empty; the direction
  // error wins.
  EXPECT_EQ(error_of(call("adjacent_media", R"({"filter":{"kind":"x"},"mediaId":1,"delta":2})")),
            "INVALID_DIRECTION");
  EXPECT_NE(
      error_of(call("adjacent_media", R"({"filter":{},"mediaId":1,"delta":1.5})")).find("`delta`"),
      std::string::npos);
  // Even an empty list carries a snapshot, which the seek needs. With no rows, index 1 lies past
  // the end.
  auto empty = call("list_media", R"({"filter":{},"limit":2})");
  ASSERT_TRUE(empty.ok());
  auto page = json::parse(empty->text);
  ASSERT_TRUE(page.ok());
  ASSERT_NE(page->find("snapshot"), nullptr);
  const std::string snapshot = json::to_json(*page->find("snapshot"));
  EXPECT_EQ(error_of(call("seek_media", R"({"filter":{},"index":1,"snapshot":)" + snapshot + "}")),
            "CURSOR_END");
}

TEST_F(MediaBrowseCommandsTest, SearchTextWithNulIsAnInvalidFilter) {
  // A search text holding NUL is refused as a filter, whichever search it
  // would take (substring or full text), not failed as a storage error.
  const int64_t night = add_media("night", 1);
  exec("INSERT INTO search_document(media_id,source_key,text) VALUES(" + std::to_string(night) +
       ",'k','night talk')");
  // In a raw string the backslash stays, so the C string is not cut short; the JSON parser is what
  // turns the escape into a NUL character.
  for (const char* query : {R"(a\u0000)", R"(night\u0000talk)"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(error_of(call("list_media",
                            std::string(R"({"filter":{"query":")") + query + R"("},"limit":5})")),
              "INVALID_FILTER");
  }
}

TEST_F(MediaBrowseCommandsTest, DetailAndSteps) {
  const int64_t a = add_media("a", 100);
  const int64_t b = add_media("b", 200);
  auto detail = call("get_media", "{\"mediaId\":" + std::to_string(a) + "}");
  ASSERT_TRUE(detail.ok()) << error_of(detail);
  // rfind with position 0 matches only at the start of the text, so comparing it with 0 is a
  // prefix test.
  EXPECT_EQ(detail->text.rfind("{\"media\":{\"id\":" + std::to_string(a) + ",", 0), 0u);
  // Newest first, b at 200 comes before a at 100, so a delta of 1 leads from b to a. From a there
  // is nothing further and the answer is null.
  auto next =
      call("adjacent_media", "{\"filter\":{},\"mediaId\":" + std::to_string(b) + ",\"delta\":1}");
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next->text.rfind("{\"id\":" + std::to_string(a) + ",", 0), 0u);
  auto none =
      call("adjacent_media", "{\"filter\":{},\"mediaId\":" + std::to_string(a) + ",\"delta\":1}");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->text, "null");
  // The listed ids set the order here: with [a, b] the step from a leads to b, although by date a
  // is the last row.
  auto ranked = call("adjacent_media", "{\"filter\":{\"semantic_ids\":[" + std::to_string(a) + "," +
                                           std::to_string(b) +
                                           "]},\"mediaId\":" + std::to_string(a) + ",\"delta\":1}");
  ASSERT_TRUE(ranked.ok());
  EXPECT_EQ(ranked->text.rfind("{\"id\":" + std::to_string(b) + ",", 0), 0u);
}

TEST_F(MediaBrowseCommandsTest, NearDuplicatesComeFromTheManagedService) {
  const int64_t a = add_media("a", 100);
  const int64_t b = add_media("b", 200);
  add_media("c", 300);
  auto service = std::make_shared<NearDuplicateService>();
  // A fixed group replaces the real comparison. The lambda refers to a and b on this stack frame,
  // so the service must not be called after the test body ends.
  service->grouper =
      [&](sqlite3* db,
          const NearDuplicateOptions&) -> Result<NearDuplicateGroups, storage::StorageError> {
    EXPECT_NE(db, nullptr);
    return NearDuplicateGroups{{a, b}};
  };
  objects_->manage(service);
  auto r = call("list_media", R"({"filter":{"duplicates":true},"limit":10})");
  ASSERT_TRUE(r.ok()) << error_of(r);
  auto page = json::parse(r->text);
  ASSERT_TRUE(page.ok());
  uint64_t total = 0;
  ASSERT_TRUE(page->find("total") && page->find("total")->get_u64(total));
  // The item c is in no group, so the duplicates filter leaves 2 of the 3 rows. The group is named
  // by the id of a.
  EXPECT_EQ(total, 2u);
  EXPECT_NE(r->text.find("\"duplicate\":\"near\",\"duplicate_group\":" + std::to_string(a)),
            std::string::npos);
}

}  // namespace
}  // namespace corvale::commands
