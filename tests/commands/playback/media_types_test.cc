/*
 * Table tests for the type given to a file and for the parsing of a Range value.
 * mime_for_extension goes by the name alone, while playback_mime also takes the kind of playback
 * and, for audio in a video container, the first bytes of the file. parse_byte_range turns a value
 * and a file length into inclusive bounds or a reason why there are none.
 */
#include "commands/playback/media_types.h"

#include <gtest/gtest.h>

#include "commands/playback/byte_range.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::commands::playback {
namespace {

TEST(MediaTypes, MimeOfTheExtension) {
  struct Case {
    const char* path;
    const char* mime;
  };
  // Only the part after the last dot counts, in either case. A name that merely starts with a dot
  // has no extension, and whatever is unknown or empty falls back to application/octet-stream.
  for (const Case& c : {Case{"Track01.MP3", "audio/mpeg"}, Case{".mp3", "application/octet-stream"},
                        Case{"README", "application/octet-stream"}, Case{"cover.JPEG", "image/jpeg"},
                        Case{"/a.b/c.Jpg", "image/jpeg"}, Case{"x.tar.mkv", "video/x-matroska"},
                        Case{"x.", "application/octet-stream"}, Case{"..", "application/octet-stream"},
                        Case{"s.vtt", "text/vtt"}, Case{"a.m4a", "audio/mp4"},
                        Case{"a.opus", "application/octet-stream"},
                        Case{"a.\xff\xfe", "application/octet-stream"}}) {
    EXPECT_EQ(mime_for_extension(c.path), c.mime) << c.path;
  }
}

TEST(MediaTypes, AudioInAVideoContainerIsTypedByItsFirstBytes) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::string head;
    const char* as_audio;
    const char* as_video;
  };
  // The box row gives its length, 8, because a string built from the bare literal would end at the
  // first NUL. Its literal is split since "f" is a hex digit and would join the \x20 escape. In
  // the last row a lone "I" is too short for an ID3 mark, so audio/mp4 is the fallback.
  for (const Case& c : {Case{"id3.mp4", "ID3\x04rest", "audio/mpeg", "video/mp4"},
                        Case{"riff.mkv", "RIFF....WAVE", "audio/wav", "video/x-matroska"},
                        Case{"sync.mov", "\xff\xfb\x90\x00", "audio/mpeg", "video/quicktime"},
                        Case{"box.mp4", std::string("\0\0\0\x20" "ftyp", 8), "audio/mp4", "video/mp4"},
                        Case{"one.webm", "I", "audio/mp4", "video/webm"}}) {
    SCOPED_TRACE(c.name);
    testing::write_file(dir / c.name, c.head);
    EXPECT_EQ(playback_mime(dir / c.name, "audio"), c.as_audio);
    EXPECT_EQ(playback_mime(dir / c.name, "video"), c.as_video);
  }
  // Unreadable (absent) mov; audio files keep their own type.
  EXPECT_EQ(playback_mime(dir / "missing.mov", "audio"), "audio/mp4");
  EXPECT_EQ(playback_mime(dir / "missing.mov", "video"), "video/quicktime");
  EXPECT_EQ(playback_mime(dir / "x.flac", "audio"), "audio/flac");
  // The kind is compared exactly: "Audio" is not "audio", so the extension decides.
  EXPECT_EQ(playback_mime(dir / "x.mp4", "Audio"), "video/mp4");
}

TEST(MediaTypes, ByteRangeEdges) {
  using Kind = RangeRequest::Kind;
  auto range = [](uint64_t start, uint64_t end) { return RangeRequest{Kind::range, {start, end}}; };
  const RangeRequest unsatisfiable{Kind::unsatisfiable};
  const RangeRequest invalid{Kind::invalid};
  struct Case {
    const char* value;
    uint64_t length;
    RangeRequest want;
  };
  // Form is judged before length: with length 0, "bytes=x" is invalid but "bytes=-1" is
  // unsatisfiable. For a length of UINT64_MAX the last byte is UINT64_MAX - 1, so a start of
  // 18446744073709551614 yields one byte and the next number none. A suffix longer than the file
  // starts at 0 instead of wrapping below it.
  for (const Case& c : {
           Case{"bytes=0-0", 1, range(0, 0)},
           Case{"bytes=0-", 0, unsatisfiable},
           Case{"bytes=-1", 0, unsatisfiable},
           Case{"bytes=x", 0, invalid},
           Case{"bytes=-1", 1, range(0, 0)},
           Case{"bytes=18446744073709551615-", UINT64_MAX, unsatisfiable},
           Case{"bytes=18446744073709551614-", UINT64_MAX, range(UINT64_MAX - 1, UINT64_MAX - 1)},
           Case{"bytes=0-18446744073709551615", 10, range(0, 9)},
           Case{"bytes=0-18446744073709551616", 10, range(0, 9)},
           Case{"bytes=-18446744073709551615", 10, range(0, 9)},
           Case{"bytes=0-1,2-3", 10, RangeRequest{Kind::several}},
           Case{"bytes=+5-9", 10, invalid},
           Case{"bytes=+-", 10, invalid},
           Case{"bytes=-", 10, invalid},
           Case{"bytes=1-2-3", 10, invalid},
           Case{"bytes=", 10, invalid},
           Case{"bytes=3-2", 10, invalid},
       }) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parse_byte_range(c.value, c.length), c.want);
  }
}

}  // namespace
}  // namespace corvale::commands::playback
