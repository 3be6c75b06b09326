/*
 * Checks how a dropped text/uri-list becomes local paths, and how paths become the JSON of a drag
 * event. The two steps treat names that are not UTF-8 differently: the first keeps their bytes,
 * the second omits them.
 */
#include "shell/drop_paths.h"

#include <gtest/gtest.h>

namespace corvale::shell {
namespace {

using Paths = std::vector<std::string>;

TEST(DropPathsTest, LocalFileUrisInOrder) {
  EXPECT_EQ(paths_from_uri_list("file:///home/u/a%20b\r\nfile://localhost/home/u/c\r\n"),
            (Paths{"/home/u/a b", "/home/u/c"}));
  EXPECT_EQ(paths_from_uri_list("file:///x\nfile:///y"), (Paths{"/x", "/y"}));
  // Multi-byte names arrive percent-encoded as UTF-8 bytes (or raw bytes).
  EXPECT_EQ(paths_from_uri_list("file:///m/%E9%9F%B3%E5%A3%B0.mp3\r\n"), (Paths{"/m/音声.mp3"}));
  EXPECT_EQ(paths_from_uri_list("file:///m/%FF\r\n"), (Paths{"/m/\xFF"}));
}

TEST(DropPathsTest, SkipsWhatIsNotALocalFile) {
  // A bad line is skipped alone and does not end the list, so the last line still yields its path;
  // its upper-case scheme is accepted.
  EXPECT_EQ(paths_from_uri_list("# comment\r\n"
                                "https://example.com/a\r\n"
                                "file://otherhost/share/a\r\n"
                                "file:///bad%zz\r\n"
                                "file:///trunc%4\r\n"
                                "file:///nul%00x\r\n"
                                "file:///q?x=1\r\n"
                                "file:relative\r\n"
                                "\r\n"
                                "FILE:///ok\r\n"),
            (Paths{"/ok"}));
  EXPECT_TRUE(paths_from_uri_list("").empty());
}

TEST(DropPathsTest, DragDropEventPayloads) {
  EXPECT_EQ(drag_drop_event("enter"), R"({"type":"enter"})");
  // Paths given with an event other than "drop" are not written out.
  EXPECT_EQ(drag_drop_event("leave", {"/x"}), R"({"type":"leave"})");
  // Quotes and backslashes escaped; a path that is not UTF-8 is left out.
  EXPECT_EQ(drag_drop_event("drop", {"/m/音声 \"a\".srt", "/m/\xFF", "/b\\c"}),
            R"({"type":"drop","paths":["/m/音声 \"a\".srt","/b\\c"]})");
  // A drop without paths still has the paths key, so a reader finds an array either way.
  EXPECT_EQ(drag_drop_event("drop", {}), R"({"type":"drop","paths":[]})");
}

}  // namespace
}  // namespace corvale::shell
