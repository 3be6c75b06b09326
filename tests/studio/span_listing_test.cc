// The span listing: which spans are lines, and their order.
#include "studio/span_listing.h"

#include <gtest/gtest.h>

#include <vector>

#include "storage/awaited.h"
#include "storage/statement.h"
#include "studio_fixture.h"

namespace corvale::studio {
namespace {

using testing::StudioCatalogue;
using testing::Track;

// Runs the listing's SQL directly on a leased connection. Parameter 1 is the work id and column 0
// the span id, and the rows are kept in the order the query gives them.
std::vector<int64_t> listed(StudioCatalogue& c, int64_t work_id) {
  auto read = storage::read_on_lease(
      c.storage, "test::span_listing",
      [work_id](sqlite3* db) -> Result<std::vector<int64_t>, storage::StorageError> {
        auto st = TRY(storage::Statement::prepare(db, kSpanListingSql));
        st.bind(1, work_id);
        return st.collect_rows([](storage::Statement& s) { return s.integer(0); });
      });
  return testing::await_value(std::move(read)).value();
}

TEST(SpanListing, OnlySpeechSpansOfActiveCurrentChunkRunsOnPresentPrimaryFiles) {
  StudioCatalogue c;
  const int64_t work = c.work("W");
  const int64_t other_work = c.work("Other");
  const Track good = c.track(work, "good");
  const int64_t run = c.run(good.file);
  // The reference line. The spans added after it each miss a condition, apart from the video at
  // the end, so an unexpected id in the result points to the condition that was lost.
  const int64_t line = c.span(run, 0);
  c.span(run, 100, "o", "ocr");
  c.span(run, 200, "a", "acoustic");
  // A speech span without a start time is not a line either.
  c.span(run, std::nullopt);

  c.span(c.run(c.track(work, "image", std::nullopt, std::nullopt, "image").file), 0);
  c.span(c.run(c.track(work, "secondary", std::nullopt, std::nullopt, "audio", "present",
                       /*primary=*/false)
                   .file),
         0);
  c.span(c.run(c.track(work, "missing", std::nullopt, std::nullopt, "audio", "missing").file), 0);
  c.span(c.run(c.track(work, "unreadable", std::nullopt, std::nullopt, "audio", "unreadable").file),
         0);
  // This file is present and primary, so its spans can be left out only because of their runs: one
  // inactive, one not a chunk, one not speech recognition.
  const Track more = c.track(work, "more");
  c.span(c.run(more.file, "asr/chunk-000001", /*active=*/false), 0);
  c.span(c.run(more.file, "asr/full"), 0);
  c.span(c.run(more.file, "acoustic/chunk-000001"), 0);
  const Track stale = c.track(work, "stale");
  // The file moves on to revision 2 while the run below belongs to revision 1, so its text
  // describes older content and must not be listed.
  c.exec("UPDATE file_entry SET revision=2 WHERE id=" + std::to_string(stale.file));
  c.span(c.run(stale.file, "asr/chunk-000000", true, /*revision=*/1), 0);
  c.span(c.run(c.track(other_work, "elsewhere").file), 0);
  // Video files count like audio files; among the media kinds tried here only the image is left
  // out.
  const int64_t video =
      c.span(c.run(c.track(work, "video", std::nullopt, std::nullopt, "video").file), 0);

  EXPECT_EQ(listed(c, work), (std::vector<int64_t>{line, video}));
  EXPECT_EQ(listed(c, 999), std::vector<int64_t>{});
}

TEST(SpanListing, OrderByDiscTrackTitleMediaStartAndSpan) {
  StudioCatalogue c;
  const int64_t work = c.work("W");
  // Gives each span a track, file and run of its own, so the order can come only from the track's
  // fields.
  auto one = [&](const std::string& title, std::optional<int64_t> disc,
                 std::optional<int64_t> number, int64_t start = 0) {
    return c.span(c.run(c.track(work, title, disc, number).file), start);
  };
  // Created first but expected last, because disc 2 follows all of disc 1. Rows in insertion order
  // would fail at once.
  const int64_t d2t3 = one("a", 2, 3);
  const int64_t unnumbered = one("a", std::nullopt, std::nullopt);  // disc 1, after numbered ones
  const int64_t d1t2 = one("a", 1, 2);
  const int64_t no_disc_t1 = one("z", std::nullopt, 1);  // counts as disc 1
  const int64_t same_b = one("b", 1, 5);
  const int64_t same_a_upper = one("B", 1, 5);  // "B" < "b" by bytes
  const Track twin1 = c.track(work, "twin", 1, 7);
  const Track twin2 = c.track(work, "twin", 1, 7);
  // Added before the spans of twin1, so it has a lower span id than they do. It is still listed
  // after them, since equal titles are ordered by media before start and span.
  const int64_t twin2_span = c.span(c.run(twin2.file), 0);
  const int64_t r = c.run(twin1.file);
  // Inserted before the two early spans but starting later, which shows that the start time
  // outranks the span id.
  const int64_t late = c.span(r, 5000);
  const int64_t early_b = c.span(r, 10);
  const int64_t early_a = c.span(r, 10);  // same start: by span id

  // Disc 1 runs through numbers 1, 2, 5, 5, 7, 7 and then the track without a number; disc 2
  // follows.
  EXPECT_EQ(listed(c, work), (std::vector<int64_t>{no_disc_t1, d1t2, same_a_upper, same_b, early_b,
                                                   early_a, late, twin2_span, unnumbered, d2t3}));
}

}  // namespace
}  // namespace corvale::studio
