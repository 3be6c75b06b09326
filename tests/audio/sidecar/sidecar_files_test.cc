#include "audio/sidecar/sidecar_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::audio {
namespace {

using corvale::testing::TempDir;
using corvale::testing::write_file;

const char* kSrt = "1\n00:00:01,000 --> 00:00:02,000\nhello\n";
const char* kSrtOther = "1\n00:00:03,000 --> 00:00:04,000\nother\n";

TEST(ReadSidecarSubtitles, FolderTable) {
  TempDir dir;
  write_file(dir / "track01.mp3", "");
  write_file(dir / "track01.srt", kSrt);
  write_file(dir / "Track01.KO.srt", kSrtOther);
  write_file(dir / "track01.ja.srt", kSrtOther);
  write_file(dir / "track01b.srt", kSrtOther);
  write_file(dir / "track01.en.forced.srt", kSrtOther);
  write_file(dir / "track01..srt", kSrtOther);
  write_file(dir / "track02.srt", kSrtOther);
  auto found = read_sidecar_subtitles(dir / "track01.mp3").value();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, dir / "track01.srt");
  ASSERT_EQ(found->cues.size(), 1u);
  EXPECT_EQ(found->cues[0].text, "hello");
  ASSERT_EQ(found->translations.size(), 1u);
  EXPECT_EQ(found->translations[0].language, "ko");
  EXPECT_EQ(found->translations[0].cues[0].text, "other");
}

TEST(ReadSidecarSubtitles, AbsentCases) {
  TempDir dir;
  write_file(dir / "a/track01.en.srt", kSrt);  // tagged files alone are never used
  EXPECT_FALSE(read_sidecar_subtitles(dir / "a/track01.mp3").value().has_value());
  write_file(dir / "b/track01b.srt", kSrt);
  EXPECT_FALSE(read_sidecar_subtitles(dir / "b/track01.mp3").value().has_value());
  write_file(dir / "c/track01.srt", "no cues here\n");
  write_file(dir / "c/track01.ko.srt", kSrt);
  EXPECT_FALSE(read_sidecar_subtitles(dir / "c/track01.mp3").value().has_value());
  EXPECT_FALSE(read_sidecar_subtitles(dir / "missing/track01.mp3").value().has_value());
  EXPECT_FALSE(read_sidecar_subtitles("track01.mp3").value().has_value());
  EXPECT_FALSE(read_sidecar_subtitles(dir / "c/").value().has_value());
}

TEST(ReadSidecarSubtitles, LastListedUntaggedFileWins) {
  // Which of two untagged files counts depends only on the listing order.
  TempDir dir;
  write_file(dir / "track01.srt", "");
  write_file(dir / "track01.vtt", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nfrom vtt\n");
  std::vector<std::string> listed;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    listed.push_back(e.path().filename().string());
  }
  const bool vtt_last = listed.back() == "track01.vtt";
  auto found = read_sidecar_subtitles(dir / "track01.mp3").value();
  EXPECT_EQ(found.has_value(), vtt_last);
  if (found) {
    EXPECT_EQ(found->cues[0].text, "from vtt");
  }
}

TEST(ReadSidecarSubtitles, TranslationsKeepEveryGoodFile) {
  TempDir dir;
  write_file(dir / ".hidden", "");
  write_file(dir / ".hidden.srt", kSrt);  // the stem of ".hidden" is ".hidden"
  write_file(dir / ".hidden.kor.lrc", "[00:01.00]lyric\n");
  write_file(dir / ".hidden.kr.srt", kSrtOther);
  write_file(dir / ".hidden.zh.srt", "nothing\n");  // no cue: dropped
  auto found = read_sidecar_subtitles(dir / ".hidden").value();
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->translations.size(), 2u);
  EXPECT_EQ(found->translations[0].language, "ko");
  EXPECT_EQ(found->translations[1].language, "ko");
}

// A small LRC file whose one line carries 170,000 time tags before half a
// megabyte of text once asked for a copy of the text per tag (tens of GiB).
// A child process with its address space capped at 1 GiB reads it; it must
// come back refused, and the child's peak resident size stays small.
TEST(ReadSidecarSubtitles, ManyTagsOnOneLineAreRefusedInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's reserved shadow does not fit the address space cap";
#endif
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer's reserved shadow does not fit the address space cap";
#endif
  TempDir dir;
  write_file(dir / "track01.mp3", "");
  std::string lrc;
  for (int i = 0; i < 170000; ++i) lrc += "[0]";
  lrc += std::string(500000, 'x') + "\n";
  write_file(dir / "track01.lrc", lrc);
  lrc = std::string();

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlimit cap{rlim_t{1} << 30, rlim_t{1} << 30};
    if (::setrlimit(RLIMIT_AS, &cap) != 0) _exit(4);
    auto read = read_sidecar_subtitles(dir / "track01.mp3");
    const bool refused =
        !read.ok() && read.error().message == "LRC line 1 has more than 1000 time tags";
    _exit(refused ? 0 : 3);
  }
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the reader ran out of memory or crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "peak KiB";
}

TEST(ParseSidecarFile, ReadsOnlySmallRegularFiles) {
  TempDir dir;
  write_file(dir / "a.SRT", kSrt);
  ASSERT_TRUE(parse_sidecar_file(dir / "a.SRT").value().has_value());
  EXPECT_EQ(parse_sidecar_file(dir / "a.SRT").value()->size(), 1u);
  write_file(dir / "a.ass", kSrt);
  EXPECT_FALSE(parse_sidecar_file(dir / "a.ass").value().has_value());
  write_file(dir / "empty.srt", "");
  ASSERT_TRUE(parse_sidecar_file(dir / "empty.srt").value().has_value());
  EXPECT_TRUE(parse_sidecar_file(dir / "empty.srt").value()->empty());
  EXPECT_FALSE(parse_sidecar_file(dir / "missing.srt").value().has_value());
  std::filesystem::create_directory(dir / "folder.srt");
  EXPECT_FALSE(parse_sidecar_file(dir / "folder.srt").value().has_value());
  ASSERT_EQ(::mkfifo((dir / "pipe.srt").c_str(), 0600), 0);
  EXPECT_FALSE(parse_sidecar_file(dir / "pipe.srt").value().has_value());  // and does not block
  std::string big(kMaxSidecarBytes + 1, ' ');
  big.replace(0, std::strlen(kSrt), kSrt);
  write_file(dir / "big.srt", big);
  EXPECT_FALSE(parse_sidecar_file(dir / "big.srt").value().has_value());
}

}  // namespace
}  // namespace corvale::audio
