// Reading an edited TSV table back: decoding, the header and data lines,
// unescaping, and the import into a project's edits.
#include "studio/tsv_import.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "storage/storage_error.h"
#include "studio/export_formats.h"
#include "studio/lines.h"
#include "studio_fixture.h"
#include "text/legacy_text.h"

namespace corvale::studio {
namespace {

using namespace std::string_literals;
using testing::StudioCatalogue;

std::vector<TsvEditRow> rows_of(std::string_view text) {
  auto rows = studio_import_tsv_lines(text);
  EXPECT_TRUE(rows) << (rows ? "" : rows.error());
  return rows ? *rows : std::vector<TsvEditRow>{};
}

std::string code_of(std::string_view text) {
  auto rows = studio_import_tsv_lines(text);
  return rows ? "rows" : std::string(rows.error());
}

TEST(TsvImportLines, HeaderFindsItsColumnsOrFailsInOrder) {
  EXPECT_EQ(code_of(""), "TSV_EMPTY");
  EXPECT_EQ(code_of("\xEF\xBB\xBF\xEF\xBB\xBF"), "TSV_EMPTY");
  EXPECT_EQ(code_of("\nid\ttranslation\n1\tx\n"), "TSV_NO_ID");
  EXPECT_EQ(code_of("source\tnote\n"), "TSV_NO_ID");
  EXPECT_EQ(code_of("id\tsource\n"), "TSV_NO_TRANSLATION");
  EXPECT_EQ(code_of("ID\tTranslation\n"), "rows");

  // Any order, trimmed and lower-cased names; the first of two columns wins.
  EXPECT_EQ(rows_of("Note\t TRANSLATION \tId\n n\tt\t7\n"),
            (std::vector<TsvEditRow>{{7, "t", " n"}}));
  EXPECT_EQ(rows_of("id\ttranslation\ttranslation\n1\tfirst\tsecond"),
            (std::vector<TsvEditRow>{{1, "first", ""}}));
  // A header-only file has no rows.
  EXPECT_TRUE(rows_of("id\ttranslation\n").empty());
}

TEST(TsvImportLines, DataLinesKeepOrDropByTheirIdCell) {
  const std::string header = "id\tsource\ttranslation\n";
  struct Case {
    std::string line;
    std::optional<TsvEditRow> row;
  };
  const Case cases[] = {
      {"12\t\tHello", TsvEditRow{12, "Hello", ""}},
      {" 12 \t\tHello", TsvEditRow{12, "Hello", ""}},
      {"-3\t\tx", TsvEditRow{-3, "x", ""}},
      {"+4\t\tx", TsvEditRow{4, "x", ""}},
      {"0\t\tx", TsvEditRow{0, "x", ""}},
      {"9223372036854775807\t\tx", TsvEditRow{9223372036854775807, "x", ""}},
      {"-9223372036854775808\t\tx", TsvEditRow{INT64_MIN, "x", ""}},
      {"9223372036854775808\t\tx", std::nullopt},
      {"12a\t\tHello", std::nullopt},
      {"1.5\t\tHello", std::nullopt},
      {"\t\tHello", std::nullopt},
      {"+\t\tHello", std::nullopt},
      {"+-3\t\tHello", std::nullopt},
      {"12", TsvEditRow{12, "", ""}},              // shorter than the translation column
      {"12\t\t  spaced  ", TsvEditRow{12, "  spaced  ", ""}},  // cells are not trimmed
      {" \t \t", std::nullopt},                    // blank line
  };
  for (const Case& c : cases) {
    auto rows = rows_of(header + c.line + "\n");
    if (c.row) {
      ASSERT_EQ(rows.size(), 1u) << c.line;
      EXPECT_EQ(rows[0], *c.row) << c.line;
    } else {
      EXPECT_TRUE(rows.empty()) << c.line;
    }
  }
}

TEST(TsvImportLines, LineEndsAndEscapes) {
  const std::string lf = "id\ttranslation\tnote\n1\ta\\nb\tn1\n2\tc\\\\d\tn2\n";
  const std::string crlf = "id\ttranslation\tnote\r\n1\ta\\nb\tn1\r\n2\tc\\\\d\tn2\r\n";
  const std::vector<TsvEditRow> want{{1, "a\nb", "n1"}, {2, "c\\d", "n2"}};
  EXPECT_EQ(rows_of(lf), want);
  EXPECT_EQ(rows_of(crlf), want);
  // A CR not before LF stays in its cell, also at the end of the last line.
  EXPECT_EQ(rows_of("id\ttranslation\n1\ta\rb\n2\tc\r"),
            (std::vector<TsvEditRow>{{1, "a\rb", ""}, {2, "c\r", ""}}));

  EXPECT_EQ(tsv_unescape("a\\\\nb"), "a\\nb");
  EXPECT_EQ(tsv_unescape("a\\nb"), "a\nb");
  EXPECT_EQ(tsv_unescape("a\\tb"), "a\\tb");
  EXPECT_EQ(tsv_unescape("a\\"), "a\\");
  EXPECT_EQ(tsv_unescape("\\\\\\n"), "\\\n");
}

TEST(DecodeImportText, MarksUtf8AndTheTwoLegacyReadings) {
  const std::string utf8 = "id\ttranslation\n1\tあ\n";
  const std::string le = "\xFF\xFE" "i\0d\0\t\0t\0r\0a\0n\0s\0l\0a\0t\0i\0o\0n\0\n\0" "1\0\t\0\x42\x30\n\0"s;
  const std::string be = "\xFE\xFF" "\0i\0d\0\t\0t\0r\0a\0n\0s\0l\0a\0t\0i\0o\0n\0\n" "\0" "1\0\t\x30\x42\0\n"s;
  EXPECT_EQ(decode_import_text(le), utf8);
  EXPECT_EQ(decode_import_text(be), utf8);
  EXPECT_EQ(decode_import_text("\xEF\xBB\xBF" + utf8), utf8);
  EXPECT_EQ(decode_import_text(""), "");
  EXPECT_EQ(decode_import_text("\xEF\xBB\xBF"), "");
  EXPECT_EQ(decode_import_text("\xFF\xFE" "a"), std::nullopt);  // odd byte after the mark

  // The NUL test applies to UTF-8, not to the legacy readings.
  EXPECT_EQ(decode_import_text("a\0b\0c\0"s), std::nullopt);
  const std::string sjis = "\x93\xFA\x96\x7B\x8C\xEA";  // 日本語
  EXPECT_EQ(decode_import_text(sjis + "\0\0\0"s), "日本語\0\0\0"s);

  // Clean in both: Shift_JIS unless that reading holds halfwidth katakana.
  const std::string halfwidth = "\xB1\xB2";  // ｱｲ in Shift_JIS, one syllable in EUC-KR
  EXPECT_EQ(decode_import_text(halfwidth), text::decode_charset(text::kEucKr, halfwidth));
  EXPECT_EQ(decode_import_text("\xC7\xD1\xB1\xB9"), "한국");
  EXPECT_EQ(decode_import_text("\xC7\xD1\xB1\xB9\xBE\xEE"), "한국어");  // not clean Shift_JIS
  // No third legacy encoding: bytes only GBK reads fail.
  EXPECT_EQ(decode_import_text("\x82\x40"), std::nullopt);
  EXPECT_EQ(decode_import_text("\x80\x81"), std::nullopt);
}

// A /proc/self/status figure in KiB.
long status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  }
  return -1;
}

// How far above its resident size at the start a child process's peak rises
// (KiB) while it makes `input` and decodes and reads every row of it; -1
// when the child fails. Run in a child so that the peak is this work's alone.
template <class Make>
long child_peak_growth_kib(Make input) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kib("VmRSS:");
    size_t rows = 0;
    {
      std::string bytes = input();
      std::optional<std::string> text = decode_import_text(bytes);
      bytes = std::string();
      if (!text) _exit(3);
      auto reader = TsvRowReader::open(*text);
      if (!reader) _exit(4);
      while (reader->next()) ++rows;
    }
    const long grown = status_kib("VmHWM:") - before;
    const bool written = ::write(fds[1], &grown, sizeof grown) == sizeof grown;
    _exit(written ? 0 : 5);
  }
  ::close(fds[1]);
  long grown = -1;
  if (::read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  ::close(fds[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return grown;
}

// A 16 MiB table of empty lines or of empty cells once held a view of every
// line and every header cell (16 bytes each, 16 times the file). Reading it
// now costs the bytes and their decoded copy.
TEST(TsvImportLines, ReadingHoldsLittleBeyondTheText) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow and quarantine dwarf the figures";
#endif
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer's shadow memory dwarfs the figures";
#endif
  constexpr size_t kSize = size_t{16} << 20;
  constexpr long kInputKib = kSize / 1024;
  struct Case {
    const char* name;
    std::string (*make)();
  } cases[] = {
      {"empty lines after the header",
       [] { return "id\ttranslation" + std::string(kSize, '\n'); }},
      {"a header of empty cells", [] { return std::string(kSize, '\t') + "id\ttranslation\n"; }},
      {"a data line of empty cells",
       [] { return "translation\tid\n\t1" + std::string(kSize, '\t') + "\n"; }},
      {"short rows", [] {
         std::string s = "id\ttranslation\n";
         while (s.size() < kSize) s += "1\tx\n";
         return s;
       }},
  };
  for (const Case& c : cases) {
    const long grown = child_peak_growth_kib(c.make);
    ASSERT_GE(grown, 0) << c.name;
    EXPECT_LE(grown, 3 * kInputKib) << c.name << ": " << grown << " KiB for " << kInputKib
                                    << " KiB of input";
  }
}

// A project with `n` lines on one track.
struct Imports {
  StudioCatalogue c;
  int64_t work = c.work("W");
  testing::Track track = c.transcribed(work, "T", 3);
  int64_t project = c.project(work, "en", 77);

  std::vector<int64_t> spans() {
    std::vector<int64_t> ids;
    auto lines = read_project_lines();
    for (const StudioLine& line : lines) ids.push_back(line.span_id);
    return ids;
  }
  std::vector<StudioLine> read_project_lines() {
    return testing::await_value(lines(c.storage, project)).value();
  }
  Result<TsvImportCounts, storage::StorageError> import(const std::string& bytes,
                                                        int64_t project_id = 0) {
    return testing::await_value(
        import_tsv(c.storage, project_id ? project_id : project, bytes, c.clock));
  }
  std::string edit_text(int64_t span) {
    return c.value("SELECT count(*) FROM subtitle_edit WHERE project_id=" +
                   std::to_string(project) + " AND span_id=" + std::to_string(span)) == 0
               ? "<none>"
               : text_of("SELECT text FROM subtitle_edit WHERE span_id=" + std::to_string(span));
  }
  std::string text_of(const std::string& sql) {
    return corvale::testing::writer_query_text(c.storage, sql);
  }
  int64_t updated_ms() {
    return c.value("SELECT updated_ms FROM subtitle_project WHERE id=" + std::to_string(project));
  }
};

using testing::code_of;

TEST(ImportTsv, CodesComeInOrderAndNothingPassingWritesNothing) {
  Imports f;
  EXPECT_EQ(code_of(f.import("\x80\x81", 999).error()), "TSV_ENCODING");
  EXPECT_EQ(code_of(f.import("source\n", 999).error()), "TSV_NO_ID");
  EXPECT_EQ(code_of(f.import("id\ttranslation\n1\tx\n", 999).error()), "PROJECT_MISSING");

  // Only a header: no write, updated_ms kept.
  EXPECT_EQ(f.import("id\ttranslation\n").value(), (TsvImportCounts{0, 0}));
  EXPECT_EQ(f.updated_ms(), 77);
  // Rows of no line of the project are skipped without a write.
  const int64_t other_work = f.c.work("Other");
  const int64_t other_span = f.c.span(f.c.run(f.c.track(other_work, "O").file), 0);
  EXPECT_EQ(f.import("id\ttranslation\n" + std::to_string(other_span) + "\tx\n424242\ty\n").value(),
            (TsvImportCounts{0, 2}));
  EXPECT_EQ(f.updated_ms(), 77);
  EXPECT_EQ(f.c.value("SELECT count(*) FROM subtitle_edit"), 0);

  // Blank translations pass but write no edit; the project is still touched.
  const auto spans = f.spans();
  std::string blank = "id\ttranslation\n";
  for (int64_t s : spans) blank += std::to_string(s) + "\t \n";
  EXPECT_EQ(f.import(blank).value(), (TsvImportCounts{0, 0}));
  EXPECT_EQ(f.updated_ms(), 5000);
  EXPECT_EQ(f.c.value("SELECT count(*) FROM subtitle_edit"), 0);
}

TEST(ImportTsv, WritesEditsOfUnlockedLinesWithinTheLimits) {
  Imports f;
  const auto s = f.spans();
  ASSERT_EQ(s.size(), 3u);
  f.c.edit(f.project, s[2], "kept", /*locked=*/true);
  std::string at_limit, over_limit, long_note;
  for (int i = 0; i < 2000; ++i) at_limit += "あ";
  over_limit = at_limit + "a";
  for (int i = 0; i < 600; ++i) long_note += "ノ";
  const std::string file = "id\ttranslation\tnote\n" +
                           std::to_string(s[0]) + "\t" + at_limit + "\t" + long_note + "\n" +
                           std::to_string(s[1]) + "\t" + over_limit + "\t\n" +
                           std::to_string(s[2]) + "\tnew\t\n";
  EXPECT_EQ(f.import(file).value(), (TsvImportCounts{1, 2}));
  EXPECT_EQ(f.edit_text(s[0]), at_limit);
  EXPECT_EQ(f.text_of("SELECT note FROM subtitle_edit WHERE span_id=" + std::to_string(s[0])),
            long_note.substr(0, 500 * 3));
  EXPECT_EQ(f.edit_text(s[1]), "<none>");
  EXPECT_EQ(f.edit_text(s[2]), "kept");

  // Two rows of one span are both written; without a note column the note
  // is emptied; spaces at the ends are kept.
  const std::string twice = "id\ttranslation\n" + std::to_string(s[0]) + "\tfirst\n" +
                            std::to_string(s[0]) + "\t  second  \n";
  EXPECT_EQ(f.import(twice).value(), (TsvImportCounts{2, 0}));
  EXPECT_EQ(f.edit_text(s[0]), "  second  ");
  EXPECT_EQ(f.text_of("SELECT note FROM subtitle_edit WHERE span_id=" + std::to_string(s[0])), "");
  EXPECT_EQ(f.c.value("SELECT locked FROM subtitle_edit WHERE span_id=" + std::to_string(s[0])), 0);
}

TEST(ImportTsv, AnUnchangedExportComesBackAsItWasWritten) {
  Imports f;
  const auto s = f.spans();
  f.c.edit(f.project, s[0], "line one\r\nline\ttwo \\ end");
  f.c.edit(f.project, s[1], "locked", /*locked=*/true);
  // s[2] has no edit and stays without one.
  const std::string exported = "\xEF\xBB\xBF" + write_studio_tsv(f.read_project_lines());
  EXPECT_EQ(f.import(exported).value(), (TsvImportCounts{1, 1}));
  EXPECT_EQ(f.edit_text(s[0]), "line one\nline two \\ end");
  EXPECT_EQ(f.edit_text(s[1]), "locked");
  EXPECT_EQ(f.edit_text(s[2]), "<none>");
}

TEST(ImportTsv, ChunksOf300AndAFailedChunkKeepsTheEarlierOnes) {
  Imports f;
  const int64_t run = f.c.run(f.c.track(f.work, "Long").file);
  f.c.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<298) "
           "INSERT INTO analysis_span(run_id,ordinal,kind,start_ms,end_ms,text) SELECT " +
           std::to_string(run) + ",100000+i,'speech',i*10,i*10+5,'s'||i FROM n");
  const auto s = f.spans();
  ASSERT_EQ(s.size(), 301u);
  std::string file = "id\ttranslation\n";
  for (int64_t id : s) file += std::to_string(id) + "\tt" + std::to_string(id) + "\n";

  const uint64_t before = storage::catalogue_token(f.c.storage).commits;
  EXPECT_EQ(f.import(file).value(), (TsvImportCounts{301, 0}));
  EXPECT_EQ(storage::catalogue_token(f.c.storage).commits - before, 2u);

  // The last row falls into the second chunk.
  f.c.exec("DELETE FROM subtitle_edit");
  f.c.exec("CREATE TRIGGER fail_once BEFORE INSERT ON subtitle_edit WHEN NEW.span_id=" +
           std::to_string(s.back()) + " BEGIN SELECT RAISE(ABORT,'injected'); END");
  auto failed = f.import(file);
  ASSERT_FALSE(failed);
  EXPECT_NE(code_of(failed.error()).find("injected"), std::string::npos);
  EXPECT_EQ(f.c.value("SELECT count(*) FROM subtitle_edit"), 300);
}

TEST(ImportTsv, AProjectWithoutLinesSkipsEveryRow) {
  StudioCatalogue c;
  const int64_t project = c.project(c.work("Empty"), "en");
  auto counts = testing::await_value(
      import_tsv(c.storage, project, "id\ttranslation\n1\ta\n2\tb\n", c.clock));
  EXPECT_EQ(counts.value(), (TsvImportCounts{0, 2}));
}

}  // namespace
}  // namespace corvale::studio
