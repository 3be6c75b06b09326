/*
 * Checks the embedded listening page as one string: first against the bytes of its source file,
 * then for the markup it has to carry and the constructs it must not contain.
 */
#include "lan/listening_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace corvale::lan {
namespace {

TEST(ListeningPageTest, EmbedsTheSourceFileByteForByte) {
  // Binary mode keeps line ends unconverted, so the comparison is on raw bytes. CORVALE_LAN_PAGE
  // has to be readable when the test runs.
  std::ifstream in(CORVALE_LAN_PAGE, std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_EQ(listening_page(), file.str());
}

TEST(ListeningPageTest, IsOneJapaneseDocumentWithItsElements) {
  std::string page(listening_page());
  // With a start position of 0, rfind can match only at offset 0, which makes this a prefix check.
  EXPECT_EQ(page.rfind("<!doctype html>\n<html lang=\"ja\">", 0), 0u);
  for (const char* id : {"title", "stage", "jp", "tr", "hint", "controls", "play", "cur", "seek", "dur",
                         "speed", "sleep", "speedLabel", "sleepLabel", "wifiNote", "audio"})
    EXPECT_NE(page.find(std::string("id=\"") + id + "\""), std::string::npos) << id;
  // Style and script inline, nothing loaded from elsewhere.
  EXPECT_EQ(page.find("src=\"http"), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);
  // Server texts go in as text only.
  EXPECT_EQ(page.find("innerHTML"), std::string::npos);
}

}  // namespace
}  // namespace corvale::lan
