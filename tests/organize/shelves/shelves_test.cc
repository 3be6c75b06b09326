// The chunks a put of many works is written in.
#include "organize/shelves/shelves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvale::organize::shelf {
namespace {

TEST(ShelfPutChunks, TakesPositiveIdsInChunksOfTwoHundred) {
  auto ids = [](int n, int64_t first = 1) {
    std::vector<int64_t> out;
    for (int i = 0; i < n; ++i) out.push_back(first + i);
    return out;
  };
  struct Case {
    std::string what;
    std::vector<int64_t> in;
    std::vector<size_t> sizes;
  } cases[] = {
      {"empty", {}, {}},
      {"non-positive only", {0, -1, -7}, {}},
      {"201", ids(201), {200, 1}},
      {"200", ids(200), {200}},
      {"5001", ids(5001), std::vector<size_t>(25, 200)},
      {"non-positive dropped before counting", [&] {
         // If 0 and -3 took up places in the limit, only 4998 of the positive ids would fit and
         // the last chunk would hold 198. Twenty-five full chunks show they are removed first.
         auto v = ids(5000);
         v.insert(v.begin(), {0, -3});
         return v;
       }(), std::vector<size_t>(25, 200)},
      {"repeats kept", {4, 4, 4}, {3}},
  };
  for (const Case& c : cases) {
    const auto chunks = put_chunks(c.in);
    std::vector<size_t> sizes;
    for (const auto& chunk : chunks) sizes.push_back(chunk.size());
    EXPECT_EQ(sizes, c.sizes) << c.what;
  }
  // The sizes alone do not tell which id was left out of 5001. Twenty-five chunks of 200 hold 5000
  // ids, and a first id of 1 with a last of 5000 shows that the end is cut.
  const auto chunks = put_chunks(ids(5001));
  EXPECT_EQ(chunks.front().front(), 1);
  EXPECT_EQ(chunks.back().back(), 5000);
}

}  // namespace
}  // namespace corvale::organize::shelf
