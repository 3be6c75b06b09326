// The root listing.
#include <gtest/gtest.h>

#include "commands/command_errors.h"
#include "roots/root_listing.h"
#include "json/json.h"
#include "roots/roots_catalogue.h"
#include "commands/roots_test_support.h"

namespace corvale::commands {
namespace {

using namespace ::corvale::roots;
using testing::RootsFixture;

// Turns a failure into a string starting with "ERR ", so that one comparison covers both the
// listing and the error text.
std::string listing_json(RootsFixture& f) {
  auto lease = storage::lease_read_connection(f.storage.read_pool(), kListRootsLabel);
  auto entries = list_root_entries(lease->connection());
  if (!entries) return "ERR " + storage_error_code(entries.error()).text();
  return json::to_json(*entries);
}

TEST(RootListing, PlacesNestedSameAndSiblingFolders) {
  RootsFixture f;
  EXPECT_EQ(listing_json(f), "[]");
  testing::insert_root(f.storage, "/m/A");                 // 1
  testing::insert_root(f.storage, "/m/A/B");               // 2
  testing::insert_root(f.storage, "/m/A/B/C", 1);          // 3, added into group 1
  testing::insert_root(f.storage, "/m/AB", 2, "offline");  // 4: a sibling by text only
  testing::insert_root(f.storage, "/m/A/B/");              // 5: the same folder as 2
  testing::insert_root(f.storage, "/x/Y", 1);              // 6: grouped, outside group's folder
  // Depth counts the other roots that contain or equal the folder. Root 3 lies in 1, 2 and 5 and
  // gets 3. Roots 2 and 5 are the same folder, so each has depth 2 and names the other as parent.
  // The parent comes from the paths and the group from the stored row: 4 is in group 2 without a
  // parent, and 3 has parent 5 but group 1.
  EXPECT_EQ(
      listing_json(f),
      "[{\"id\":1,\"name\":\"A\",\"available\":true,\"parent_id\":null,\"depth\":0,\"group_id\":"
      "null},"
      "{\"id\":2,\"name\":\"B\",\"available\":true,\"parent_id\":5,\"depth\":2,\"group_id\":null},"
      "{\"id\":3,\"name\":\"C\",\"available\":true,\"parent_id\":5,\"depth\":3,\"group_id\":1},"
      "{\"id\":4,\"name\":\"AB\",\"available\":false,\"parent_id\":null,\"depth\":0,\"group_id\":2}"
      ","
      "{\"id\":5,\"name\":\"\",\"available\":true,\"parent_id\":2,\"depth\":2,\"group_id\":null},"
      "{\"id\":6,\"name\":\"Y\",\"available\":true,\"parent_id\":null,\"depth\":0,\"group_id\":1}"
      "]");
}

TEST(RootListing, OddPathBlobFailsTheWholeListing) {
  RootsFixture f;
  testing::insert_root(f.storage, "/m/A");
  // Three bytes cannot be split into two-byte units, so this row does not decode. The valid root
  // /m/A is not listed either: the caller gets the error instead of a partial list.
  testing::exec_write(f.storage,
                      "INSERT INTO library_root(native_path,path_key,display_name) "
                      "VALUES(X'2F0041',X'2F0041','bad')");
  EXPECT_EQ(
      listing_json(f),
      R"(ERR UNDECODABLE_PATH {"cause":"invalid scan configuration: invalid UTF-16 path BLOB"})");
}

}  // namespace
}  // namespace corvale::commands
