// FFmpeg's libraries load by the file names their packages install, and the
// forwarders reach their functions: a codec's name, an error's text, a
// dictionary kept and freed, a frame made and freed.
#include "avlib/avlib.h"

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace corvale::avlib {
namespace {

TEST(AvlibTest, TheLibrariesLoadAndTheirFunctionsAnswer) {
  ASSERT_TRUE(libraries_load());
  EXPECT_EQ(std::string(avcodec_get_name(AV_CODEC_ID_MP3)), "mp3");
  ASSERT_NE(avcodec_find_decoder(AV_CODEC_ID_FLAC), nullptr);

  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  EXPECT_EQ(av_strerror(AVERROR_EOF, text, sizeof text), 0);
  EXPECT_EQ(std::string(text), "End of file");

  AVDictionary* dict = nullptr;
  EXPECT_EQ(av_dict_set(&dict, "probesize", "32", 0), 0);
  EXPECT_NE(dict, nullptr);
  av_dict_free(&dict);
  EXPECT_EQ(dict, nullptr);

  AVFrame* frame = av_frame_alloc();
  ASSERT_NE(frame, nullptr);
  av_frame_free(&frame);
  EXPECT_EQ(frame, nullptr);
}

}  // namespace
}  // namespace corvale::avlib
