// The window size kept across runs: what a kept file gives back, and the
// files that give nothing.
#include "shell/window_size.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/app_context.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::shell {
namespace {

TEST(WindowSizeTest, AWrittenSizeIsReadBack) {
  corvale::testing::TempDir dir;
  const std::string path = dir.path() + "/window-size";
  EXPECT_EQ(read_window_size(path), std::nullopt);
  ASSERT_TRUE(write_window_size(path, {1280, 900}));
  EXPECT_EQ(read_window_size(path), (WindowSize{1280, 900}));
  ASSERT_TRUE(write_window_size(path, {1024, 700}));
  EXPECT_EQ(read_window_size(path), (WindowSize{1024, 700}));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  // A folder that is not there: nothing written, nothing left behind.
  EXPECT_FALSE(write_window_size(dir.path() + "/gone/window-size", {800, 600}));
}

TEST(WindowSizeTest, ContentsAreCheckedAndBounded) {
  corvale::testing::TempDir dir;
  const std::string path = dir.path() + "/window-size";
  const std::pair<std::string, std::optional<WindowSize>> cases[] = {
      {"1300 820\n", WindowSize{1300, 820}},
      {"10 10", WindowSize{kWindowMinWidth, kWindowMinHeight}},
      {"99999 99999", WindowSize{16384, 16384}},
      {"", std::nullopt},
      {"1300", std::nullopt},
      {"0 700", std::nullopt},
      {"-5 700", std::nullopt},
      {"wide tall", std::nullopt},
      {"1300 820 5", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    corvale::testing::write_file(path, text);
    EXPECT_EQ(read_window_size(path), want) << text;
  }
}

}  // namespace
}  // namespace corvale::shell
