// export_transcript through the dispatcher with fake writers and a fake
// save dialog: the order of its checks, what it reads, the dialog it asks,
// and the file it writes; and the file replacement on its own.
#include <gtest/gtest.h>

#include <cerrno>

#include "commands/transcripts/file_replace.h"
#include "commands/transcripts/transcript_export.h"
#include "support/files.h"
#include "transcripts_test_support.h"

namespace corvale::commands {
namespace {

using corvale::testing::names_in;
using testing::TranscriptsFixture;

// The format goes through the JSON writer, so any string can be tried, while langs is pasted as it
// stands and must be the text of a JSON array.
std::string export_args(int64_t media_id, const std::string& format = "srt",
                        const std::string& langs = "[]", int64_t offset_ms = 0) {
  return "{\"mediaId\":" + std::to_string(media_id) + ",\"format\":" + json::to_json(format) +
         ",\"langs\":" + langs + ",\"offsetMs\":" + std::to_string(offset_ms) + "}";
}

// An item titled "Title" with one chunk run and one line.
int64_t spoken_item(TranscriptsFixture& f) {
  const int64_t item = f.media(std::nullopt, "Title");
  f.span(f.run(item), 500, "line");
  return item;
}

TEST(ExportLanguages, KeepsFourWellFormedTagsInOrderWithDuplicates) {
  // "EN" is dropped rather than lowered, or the result would begin with "en" twice. "x" is too
  // short, and "fr" is well formed but would be the fifth.
  EXPECT_EQ(kept_export_languages({"EN", "en", "x", "zh-hant", "pt-br", "ko", "fr"}),
            (std::vector<std::string>{"en", "zh-hant", "pt-br", "ko"}));
  // Repeats stay. Eight letters are accepted and nine are not, and an underscore or a non-ASCII
  // letter rules a tag out.
  EXPECT_EQ(kept_export_languages({"en", "en", "abcdefghi", "abcdefgh", "e_n", "é"}),
            (std::vector<std::string>{"en", "en", "abcdefgh"}));
}

TEST(ExportTranscript, ArgumentsAreCheckedInOrderBeforeAnythingIsRead) {
  TranscriptsFixture f;
  const int64_t item = spoken_item(f);
  // With a cancelled dialog an accepted call answers "ok null", which tells it apart from a
  // refused one without writing a file.
  f.dialog->cancel();
  struct Case {
    std::string format;
    int64_t offset;
    std::string answer;
  };
  // The third case has both a bad format and a bad offset and must report the format, which fixes
  // the order of the two checks. The offset bounds are inclusive: 30000 and -30000 pass, while one
  // more on either side is refused.
  const Case cases[] = {
      {"SRT", 0, "err EXPORT_FORMAT"},
      {"srt ", 0, "err EXPORT_FORMAT"},
      {"", 99999, "err EXPORT_FORMAT"},
      {"srt", 30001, "err INVALID_SUBTITLE_OFFSET"},
      {"vtt", -30001, "err INVALID_SUBTITLE_OFFSET"},
      {"srt", 30000, "ok null"},
      {"txt", -30000, "ok null"},
  };
  // The fixture logs each lease however short, so the growth of this count shows whether a refused
  // call touched the catalogue.
  const size_t leases = f.lease_labels().size();
  for (const Case& c : cases)
    EXPECT_EQ(f.call("export_transcript", export_args(item, c.format, "[]", c.offset)), c.answer)
        << c.format << " " << c.offset;
  // Only the two accepted calls read the catalogue.
  EXPECT_EQ(f.lease_labels().size(), leases + 2);
  EXPECT_EQ(f.lease_labels().back(), "corvale::commands::analysis::export_transcript");
  // A fractional id fails while the arguments are decoded. The comparison covers just the start of
  // the message, up to the name of the argument.
  EXPECT_EQ(f.call("export_transcript",
                   "{\"mediaId\":1.5,\"format\":\"srt\",\"langs\":[],"
                   "\"offsetMs\":0}")
                .rfind("err invalid args `mediaId`", 0),
            0u);
}

TEST(ExportTranscript, ReadsTheCurrentChunkSpansOfThePrimaryFileInOrder) {
  TranscriptsFixture f;
  const int64_t item = f.media(std::nullopt, "Title");
  // The chunk-1 run is stored before chunk-0, so reading in the order of run ids would give the
  // wrong sequence.
  const int64_t second = f.run(item, "asr/chunk-1");
  const int64_t first = f.run(item, "asr/chunk-0");
  // The explicit ids separate the possible orders. "a" has the highest id, 60, but the earliest
  // start, so it comes first. "b" and "c" both start at 2000, and "b" comes first although "c" was
  // stored earlier with a lower ordinal.
  f.span(second, 2000, "c", "speech", 50);
  f.span(first, 2000, "b", "speech", 40);
  f.span(first, 1000, "a", "speech", 60);
  f.span(first, 1500, "not speech", "acoustic");
  f.span(f.run(item, "asr/full"), 0, "other stage");
  f.span(f.run(item, "asr/chunk-2", false), 0, "inactive");
  // Revision 9 differs from the file's own revision, so this run describes an older state of the
  // file and its span is left out.
  f.span(f.run(item, "asr/chunk-3", true, 9), 0, "old revision");
  const int64_t extra = testing::insert_file(f.storage, f.root, item, "extra", "present", false);
  // The file is passed explicitly because run would otherwise attach itself to the item's primary
  // file.
  f.span(f.run(item, "asr/chunk-0", true, std::nullopt, extra), 0, "not the primary file");

  f.dialog->cancel();
  EXPECT_EQ(f.call("export_transcript", export_args(item)), "ok null");
  std::vector<std::string> texts;
  // The fake writers keep the spans handed to the last builder call, before any shift, so they can
  // be inspected even though the dialog is cancelled.
  for (const ExportSpan& s : f.writers->spans) texts.push_back(s.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(f.writers->spans[0].start_ms, 1000);
  EXPECT_EQ(f.writers->spans[0].end_ms, 2000);
}

TEST(ExportTranscript, EachKeptLanguageGetsItsPreferredTranslation) {
  TranscriptsFixture f;
  const int64_t item = f.media(std::nullopt, "Title");
  const int64_t r = f.run(item);
  const int64_t a = f.span(r, 0, "a");
  // The "own" revision wins over the machine one although it is older, 1 against 9.
  f.translation(a, "en", "own", "own text", 1);
  f.translation(a, "en", "m1", "newer machine", 9);
  // "own-off" is passed over even though it is the newest, so the sidecar text is used for Korean.
  f.translation(a, "ko", "own-off", "off", 9);
  f.translation(a, "ko", "sidecar", "sidecar text", 1);
  const int64_t b = f.span(r, 1000, "b");
  // With "own-off" as the sole English translation, this span gets no English entry at all, rather
  // than an empty one.
  f.translation(b, "en", "own-off", "off only");
  // Between two machine revisions the later creation time decides, so "newer" at 2 beats "older"
  // at 1.
  f.translation(b, "ko", "m1", "older", 1);
  f.translation(b, "ko", "m2", "newer", 2);

  f.dialog->cancel();
  // The repeated "en" yields its translation twice, in request order, and "fr", which has no
  // translation, adds nothing.
  EXPECT_EQ(f.call("export_transcript", export_args(item, "srt", "[\"en\",\"ko\",\"en\",\"fr\"]")),
            "ok null");
  ASSERT_EQ(f.writers->spans.size(), 2u);
  EXPECT_EQ(f.writers->spans[0].translations,
            (ExportTranslations{{"en", "own text"}, {"ko", "sidecar text"}, {"en", "own text"}}));
  EXPECT_EQ(f.writers->spans[1].translations, (ExportTranslations{{"ko", "newer"}}));
}

TEST(ExportTranscript, NothingToExportShowsNoDialog) {
  TranscriptsFixture f;
  const int64_t silent = f.media(std::nullopt, "Silent");
  // The span exists but belongs to revision 5, not the file's current one, so the export finds no
  // lines.
  f.span(f.run(silent, "asr/chunk-0", true, 5), 0, "old revision only");
  f.dialog->cancel();
  EXPECT_EQ(f.call("export_transcript", export_args(silent)), "err EXPORT_EMPTY");
  // Here the item does have a line and it is the cue builder that returns nothing; the answer must
  // be the same.
  f.writers->no_cues = true;
  EXPECT_EQ(f.call("export_transcript", export_args(spoken_item(f))), "err EXPORT_EMPTY");
  EXPECT_EQ(f.dialog->shown, 0);

  // An unknown item has its own error, distinct from an item that exists but has nothing to
  // export.
  EXPECT_EQ(f.call("export_transcript", export_args(99999)), "err MEDIA_MISSING");
}

TEST(ExportTranscript, TheDialogProposesASafeNameWithTheFormatsOneFilter) {
  TranscriptsFixture f;
  const int64_t item = spoken_item(f);
  f.dialog->cancel();
  // The last column is the cue builder each format must use: subtitles go through
  // build_export_cues, plain text through normalize_cue_times.
  const std::tuple<std::string, std::string, std::string> formats[] = {
      {"srt", "SubRip", "build"}, {"vtt", "WebVTT", "build"}, {"txt", "Text", "normalize"}};
  for (const auto& [format, filter, builder] : formats) {
    EXPECT_EQ(f.call("export_transcript", export_args(item, format)), "ok null");
    // Stops the test here if no request was recorded, because the following lines dereference it.
    ASSERT_TRUE(f.dialog->last);
    EXPECT_EQ(f.dialog->last->kind, DialogKind::Save);
    EXPECT_EQ(f.dialog->last->title, "");
    EXPECT_EQ(f.dialog->last->proposed_name, "Title." + format);
    EXPECT_EQ(f.dialog->last->filters, (std::vector<DialogFilter>{{filter, {format}}}));
    EXPECT_EQ(f.writers->builder, builder) << format;
  }

  // A dialog that ends without any answer is an error, unlike a cancelled one, which answers null.
  f.dialog->answer.reset();
  EXPECT_EQ(f.call("export_transcript", export_args(item)), "err DIALOG_CLOSED");
  // The chosen entry has a URI but no path, so there is nowhere local to write and the error
  // carries the URI back.
  f.dialog->answer = DialogSelection{{DialogEntry{std::nullopt, "sftp://host/a.srt"}}};
  EXPECT_EQ(f.call("export_transcript", export_args(item)),
            R"(err NOT_LOCAL_PATH {"uri":"sftp://host/a.srt"})");
  // A folder that is not there: the write fails with the path and the
  // system's words, as a code the interface shows.
  const std::string missing = (f.dir.path() / "no-folder" / "a.srt").string();
  f.dialog->answer = DialogSelection{{DialogEntry{missing, "file://" + missing}}};
  const std::string written = f.call("export_transcript", export_args(item));
  EXPECT_TRUE(written.starts_with(R"(err EXPORT_WRITE {"path":")" + missing + R"(","cause":")"))
      << written;
}

TEST(ExportTranscript, WritesTheRenderedTextOverAnExistingFile) {
  TranscriptsFixture f;
  const int64_t item = f.media(std::nullopt, "Title");
  const int64_t r = f.run(item);
  f.translation(f.span(r, 100, "first"), "en", "own", "First");
  f.span(r, 5000, "second");
  // A folder of its own, because the fixture's directory also holds the catalogue and would spoil
  // the listing at the end.
  const std::filesystem::path out_dir = f.dir.path() / "out";
  std::filesystem::create_directories(out_dir);
  const std::filesystem::path target = out_dir / "mine.srt";
  // The old text is the longer one, so overwriting it in place without truncation would leave its
  // tail behind.
  corvale::testing::write_file(target.string(), "old content that is longer than the new one\n");
  f.dialog->choose(target);

  EXPECT_EQ(f.call("export_transcript", export_args(item, "srt", "[\"en\"]", -1000)),
            "ok " + json::to_json(target.string()));
  // The first span, 100 to 1100, shifts to -900 to 100 and its start is clamped to 0. The second,
  // 5000 to 6000, becomes 4000 to 5000 and has no language line.
  EXPECT_EQ(corvale::testing::read_file(target.string()),
            "srt\n0-100 first\n  en: First\n4000-5000 second\n");
  // A temporary file left over from the replacement would appear in this listing.
  EXPECT_EQ(names_in(out_dir), std::vector<std::string>{"mine.srt"});
}

TEST(ExportTranscript, WithoutWritersTheExportIsNotAvailable) {
  TranscriptsFixture f;
  // The item has a line to export, so the error can't come from an empty export.
  const int64_t item = spoken_item(f);
  f.objects->manage<TranscriptWriters>(nullptr);
  EXPECT_EQ(f.call("export_transcript", export_args(item)), "err NOT_AVAILABLE");
}

TEST(FileReplace, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  corvale::testing::TempDir temp;
  const std::filesystem::path dir = temp.path();
  const std::filesystem::path target = dir / "a.txt";
  corvale::testing::write_file(target.string(), "old");
  // The injected writer fails as a full disk would. Its errno must survive the cleanup, because
  // the error text is built from it.
  auto failed = write_file_replacing(target, "new", [](int, std::string_view) {
    errno = ENOSPC;
    return false;
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), std::strerror(ENOSPC));
  EXPECT_EQ(corvale::testing::read_file(target.string()), "old");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"a.txt"});

  // Without an injected writer the same target is replaced; the next call shows that a new file
  // with empty content is created too.
  ASSERT_TRUE(write_file_replacing(target, "new"));
  EXPECT_EQ(corvale::testing::read_file(target.string()), "new");
  ASSERT_TRUE(write_file_replacing(dir / "b.txt", ""));
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.txt", "b.txt"}));

  // A missing parent folder is reported as the system's error and not created.
  auto missing = write_file_replacing(dir / "no" / "c.txt", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::strerror(ENOENT));
}

}  // namespace
}  // namespace corvale::commands
