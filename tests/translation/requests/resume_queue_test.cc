// The leased reads of the request model and the lift of a pause, on a
// catalogue engine.
#include "translation/requests/resume_queue.h"

#include <gtest/gtest.h>

#include <optional>

#include "pass_catalogue.h"
#include "translation/requests/request_model.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;
namespace {

TEST(RequestModel, LeasedReadsAndResume) {
  testing::PassCatalogue c;
  using testing::await_value;
  EXPECT_EQ(await_value(requests::bulk_ms(c.storage())).value(), std::nullopt);
  EXPECT_EQ(await_value(requests::cancel_library_db(c.storage())).value(), std::nullopt);
  EXPECT_EQ(await_value(requests::prepare_subtitles_db(c.storage(), 5)).value(), 5);
  EXPECT_FALSE(await_value(requests::listed_already(c.storage(), {})).value());

  // Not paused: succeeds and leaves no row.
  EXPECT_TRUE(await_value(requests::resume_subtitles(c.storage())));
  EXPECT_EQ(c.q("SELECT count(*) FROM app_setting"), 0);
  c.exec(
      "INSERT INTO app_setting(key,value_json,updated_ms) VALUES('subtitles.paused','true',"
      "1),('subtitles.bulk_ms','77',1)");
  EXPECT_TRUE(await_value(requests::resume_subtitles(c.storage())));
  EXPECT_EQ(c.q("SELECT count(*) FROM app_setting WHERE key='subtitles.paused'"), 0);
  // A stamp no wanted-1 item carries is stored yet not active.
  EXPECT_EQ(await_value(requests::bulk_ms(c.storage())).value(), std::nullopt);
  EXPECT_EQ(await_value(requests::cancel_library_db(c.storage())).value(), 77);
}

}  // namespace
}  // namespace corvale::commands::translation
