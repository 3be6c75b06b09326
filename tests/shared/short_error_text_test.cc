#include "shared/short_error_text.h"

#include <gtest/gtest.h>

#include <string>

namespace corvale::shared {
namespace {

TEST(ShortErrorText, KeepsTheFirst200Characters) {
  EXPECT_EQ(short_error_text(std::string(201, 'e')), std::string(200, 'e'));
  EXPECT_EQ(short_error_text("timed out"), "timed out");
  std::string kana;
  for (int i = 0; i < 200; ++i) kana += "あ";  // three bytes each
  EXPECT_EQ(short_error_text(kana), kana);
  EXPECT_EQ(short_error_text(kana + "い"), kana);
}

}  // namespace
}  // namespace corvale::shared
