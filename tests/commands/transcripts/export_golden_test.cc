// export_transcript with the program's own writers: whole files byte for
// byte against golden files, and the proposed name of an unusable title.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "commands/transcripts/standard_writers.h"
#include "support/files.h"
#include "transcripts_test_support.h"

namespace corvale::commands {
namespace {

using testing::TranscriptsFixture;

// Reads in binary mode so no newline translation can hide a byte difference. If the file can't be
// opened, the expectation fails with its name and the text comes back empty.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(CORVALE_SOURCE_DIR) + "/tests/commands/transcripts/golden/" + name,
                   std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The format is pasted in without JSON escaping, so it has to be a plain word; the languages are
// fixed, English before Korean.
std::string export_call(int64_t media_id, const std::string& format, int64_t offset_ms) {
  return "{\"mediaId\":" + std::to_string(media_id) + ",\"format\":\"" + format +
         "\",\"langs\":[\"en\",\"ko\"],\"offsetMs\":" + std::to_string(offset_ms) + "}";
}

// Spans last 1000 ms, so an offset of -1000 puts the first at -500 to 500, across zero, and moves
// the others to 2000 and 5000.
TEST(ExportGolden, ThreeSpansTwoLanguagesShiftedToTheStart) {
  TranscriptsFixture f;
  // Takes the place of the fake writers the fixture registered, so it has to come before the call.
  f.objects->manage<TranscriptWriters>(standard_transcript_writers());
  const int64_t item = f.media(std::nullopt, "Title");
  const int64_t r = f.run(item);
  const int64_t first = f.span(r, 500, "最初の行");
  f.translation(first, "en", "own", "The first line");
  f.translation(first, "ko", "own", "첫 번째 줄");
  // This span has no Korean and the next no English, so the golden files also cover lines that
  // lack one requested language.
  f.translation(f.span(r, 3000, "二行目です。"), "en", "own", "Second line.");
  f.translation(f.span(r, 6000, "three"), "ko", "own", "셋");

  for (const std::string format : {"srt", "vtt", "txt"}) {
    const std::filesystem::path target = f.dir.path() / ("out." + format);
    f.dialog->choose(target);
    EXPECT_EQ(f.call("export_transcript", export_call(item, format, -1000)),
              "ok " + json::to_json(target.string()));
    EXPECT_EQ(corvale::testing::read_file(target.string()), golden("three_spans." + format))
        << format;
    EXPECT_EQ(f.dialog->last->proposed_name, "Title." + format);
  }
}

TEST(ExportGolden, AnUnusableTitleProposesTranscript) {
  TranscriptsFixture f;
  f.objects->manage<TranscriptWriters>(standard_transcript_writers());
  const int64_t item = f.media(std::nullopt, "???");
  f.span(f.run(item), 0, "はい");
  // Cancelling answers null and writes nothing, but the dialog has already recorded the name it
  // was offered.
  f.dialog->cancel();
  EXPECT_EQ(f.call("export_transcript", export_call(item, "srt", 0)), "ok null");
  EXPECT_EQ(f.dialog->last->proposed_name, "transcript.srt");
}

}  // namespace
}  // namespace corvale::commands
