#include "catalog/code_named_title.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/path_blob.h"

namespace corvale::catalog {
namespace {

// The path blob of a native path, as the row records hold it.
std::vector<uint8_t> encode_path_blob(std::string_view native) {
  const std::string blob = scan::encode_path_blob(native);
  return std::vector<uint8_t>(blob.begin(), blob.end());
}

std::string shown(std::string_view title, std::optional<std::string> path) {
  if (!path) return title_for_code_named_media(title, std::nullopt);
  std::vector<uint8_t> blob = encode_path_blob(*path);
  return title_for_code_named_media(title, std::span<const uint8_t>(blob));
}

TEST(CodeNamedTitle, FolderNamesStandInForBareCodes) {
  struct Case {
    std::string title;
    std::optional<std::string> path;
    std::string want;
  } cases[] = {
      {"RJ01234567", "Work name/Disc 1/cover.jpg", "Work name"},
      {"RJ01234567", "Series/Work name/cover.jpg", "Work name"},
      {"RJ01234567", "Disc 2/cover.jpg", "Disc 2"},  // nothing above the Disc folder
      {"RJ01234567", "cover.jpg", "RJ01234567"},     // top of the root
      {"RJ01234567", std::nullopt, "RJ01234567"},
      {"RJ01234567 extra", "Work/cover.jpg", "RJ01234567 extra"},
      {"rj01234567", "Work/cover.jpg", "rj01234567"},
      {"RJ12345", "Work/cover.jpg", "RJ12345"},              // too few digits
      {"RJ12345678901", "Work/cover.jpg", "RJ12345678901"},  // too many
      {"VJ123456", "Work/Discography/a.png", "Work"},        // any "Disc..." name
      {"BJ123456", "Work/disc 1/a.png", "disc 1"},           // case as written
      {"BJ123456", "Work/Dis/a.png", "Dis"},
      // Container and image folders never name the work.
      {"RJ01234567", "Work name/scans/cover.jpg", "Work name"},
      {"RJ01234567", "Work name/特典イラスト/a.png", "Work name"},
      {"RJ01234567", "Work name/Disc 1/スキャン/cover.jpg", "Work name"},
      {"RJ01234567", "Series/Work name/画像/jpg/cover.jpg", "Work name"},
      {"RJ01234567", "画像/cover.jpg", "RJ01234567"},  // nothing above the image folder
  };
  for (const Case& c : cases)
    EXPECT_EQ(shown(c.title, c.path), c.want) << c.title << " " << c.path.value_or("-");
}

TEST(CodeNamedTitle, UndecodableAndInvalidNames) {
  const std::vector<uint8_t> odd = {'W', 0, '/', 0, 'x'};
  EXPECT_EQ(title_for_code_named_media("RJ123456", std::span<const uint8_t>(odd)), "RJ123456");
  // A folder name with a byte that is not UTF-8 is shown with U+FFFD.
  EXPECT_EQ(shown("RJ123456", std::string("W\xff/a.jpg")), "W\xEF\xBF\xBD");
}

}  // namespace
}  // namespace corvale::catalog
