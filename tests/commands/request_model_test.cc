/*
 * Runs the subtitle request passes against a fresh fixture database, first with no settings stored
 * and then with a pause row and a bulk stamp of 77 seeded by hand. Each pass is awaited before the
 * next query, so the SQL checks see its finished effect.
 */
#include "translation/requests/resume_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "roots_test_support.h"
#include "translation/requests/request_model.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;
namespace {

TEST(RequestModel, LeasedReadsAndResume) {
  commands::testing::RootsFixture f;
  using commands::testing::await_value;
  using commands::testing::exec_write;
  using commands::testing::query_int;
  EXPECT_EQ(await_value(requests::bulk_ms(f.storage)).value(), std::nullopt);
  EXPECT_EQ(await_value(requests::cancel_library_db(f.storage)).value(), std::nullopt);
  EXPECT_EQ(await_value(requests::prepare_subtitles_db(f.storage, 5)).value(), 5);
  EXPECT_FALSE(await_value(requests::listed_already(f.storage, {})).value());

  // Not paused: succeeds and leaves no row.
  EXPECT_TRUE(await_value(requests::resume_subtitles(f.storage)));
  EXPECT_EQ(query_int(f.storage, "SELECT count(*) FROM app_setting"), 0);
  exec_write(f.storage,
             "INSERT INTO app_setting(key,value_json,updated_ms) VALUES('subtitles.paused','true',"
             "1),('subtitles.bulk_ms','77',1)");
  EXPECT_TRUE(await_value(requests::resume_subtitles(f.storage)));
  EXPECT_EQ(query_int(f.storage, "SELECT count(*) FROM app_setting WHERE key='subtitles.paused'"),
            0);
  // A stamp no wanted-1 item carries is stored yet not active.
  EXPECT_EQ(await_value(requests::bulk_ms(f.storage)).value(), std::nullopt);
  // Cancelling answers the stored stamp itself, 77, although bulk_ms has just reported none for
  // the same row: bulk_ms also asks for an item carrying the stamp, cancelling does not.
  EXPECT_EQ(await_value(requests::cancel_library_db(f.storage)).value(), 77);
}

}  // namespace
}  // namespace corvale::commands::translation
