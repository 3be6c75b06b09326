// check_id_list and join_ids.
#include "storage/id_list.h"

#include <gtest/gtest.h>

namespace corvale::storage {
namespace {

TEST(IdList, CheckKeepsFirstPlacesAndRefusesBadLists) {
  EXPECT_EQ(check_id_list(std::vector<int64_t>{3, 3, 9, 3}).value(), (std::vector<int64_t>{3, 9}));
  // The longest list still accepted: 500 entries pass although they shrink to one id.
  std::vector<int64_t> five_hundred(500, 7);
  EXPECT_EQ(check_id_list(five_hundred).value(), (std::vector<int64_t>{7}));

  std::vector<int64_t> too_long(501, 7);  // counted before duplicates go
  // One bad id refuses the whole list: the valid 4 does not save {4, 0}.
  for (const std::vector<int64_t>& bad :
       {std::vector<int64_t>{}, too_long, std::vector<int64_t>{4, 0}, std::vector<int64_t>{-2}}) {
    auto r = check_id_list(bad);
    ASSERT_FALSE(r.ok());
    // Every cause gives the same code and no detail, so callers cannot tell them apart.
    EXPECT_EQ(r.error().code, "INVALID_WORKS");
    EXPECT_EQ(r.error().detail, "");
  }
}

TEST(IdList, JoinWritesDecimalsWithoutBlanks) {
  EXPECT_EQ(join_ids(std::vector<int64_t>{}), "");
  EXPECT_EQ(join_ids(std::vector<int64_t>{5}), "5");
  // Joining does not validate: -2, refused above, is written with its sign.
  EXPECT_EQ(join_ids(std::vector<int64_t>{1, -2, INT64_MAX}), "1,-2,9223372036854775807");
}

}  // namespace
}  // namespace corvale::storage
