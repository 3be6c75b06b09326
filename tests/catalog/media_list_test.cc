/*
 * Pins how list_media_db and seek_media page through a media list on the fixture's database. A
 * page without a cursor starts at the newest row and fixes a snapshot; its cursors carry that
 * upper bound and the filter's digest along, so later pages show the same list and refuse another
 * filter. Plain lists are ordered by creation time and id, both descending, and lists with
 * semantic ids by their place in the given list. The tests walk forwards, backwards and by seek,
 * comparing rows, start index and cursors.
 */
#include "catalog/media_list.h"

#include <gtest/gtest.h>

#include "media_browse_fixture.h"

namespace corvale::commands {
using catalog::list_media_db;
using catalog::MediaPage;
using catalog::seek_media;
using catalog::write_media_page;

namespace {

using records::Cursor;
using records::MediaFilter;

std::string error_text(const storage::StorageError& e) { return storage::to_string(e); }

// The tests count on ids that start at 1 in an empty store; add_five checks this as it inserts.
class MediaListTest : public testing::MediaBrowseFixture {
 protected:
  // The worked example: (created_ms, id) = (500,5) (400,4) (300,3) (200,2) (100,1).
  void add_five() {
    // ASSERT leaves only add_five, not the test that called it.
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(add_media("m" + std::to_string(i), i * 100), i);
  }
  std::string digest(const MediaFilter& f = {}) { return records::media_filter_digest(f); }
  // Builds the expected cursor JSON by hand. uc and ui are the snapshot's upper bound, by default
  // the newest row of add_five. The digest is that of the default filter, so the result fits only
  // unfiltered lists.
  std::string cur(int64_t created, int64_t id, const char* dir, uint64_t index, int64_t uc = 500,
                  int64_t ui = 5) {
    return "{\"created_ms\":" + std::to_string(created) + ",\"id\":" + std::to_string(id) +
           ",\"direction\":\"" + dir + "\",\"index\":" + std::to_string(index) +
           ",\"upper_created_ms\":" + std::to_string(uc) + ",\"upper_id\":" + std::to_string(ui) +
           ",\"filter_digest\":\"" + digest() + "\"}";
  }
  // Writes an absent cursor as "null", so one comparison covers both outcomes.
  static std::string text(const std::optional<Cursor>& c) {
    return c ? records::write_cursor(*c) : "null";
  }
  static std::vector<int64_t> ids(const MediaPage& p) {
    std::vector<int64_t> out;
    for (const auto& r : p.items) out.push_back(r.id);
    return out;
  }
  // On failure this records the error and returns an empty page, so the calling test goes on. The
  // error is read only when the check fails, because gtest evaluates the streamed message only
  // then.
  MediaPage page(const std::optional<Cursor>& c, uint32_t limit, const MediaFilter& f = {}) {
    auto r = list_media_db(store(), f, c, limit);
    EXPECT_TRUE(r.ok()) << error_text(r.error());
    return r.ok() ? r.value() : MediaPage{};
  }
  using V = std::vector<int64_t>;
};

TEST_F(MediaListTest, WorkedExampleForwardBackwardAndSeek) {
  add_five();
  MediaPage p1 = page(std::nullopt, 2);
  EXPECT_EQ(ids(p1), (V{5, 4}));
  EXPECT_EQ(p1.total, 5u);
  EXPECT_EQ(p1.start_index, 0u);
  // A next cursor names the last row shown and counts the rows up to and including it: after 5 and
  // 4 it stands on (400,4) with index 2, the start index of the following page.
  EXPECT_EQ(text(p1.next_cursor), cur(400, 4, "next", 2));
  EXPECT_EQ(text(p1.prev_cursor), "null");
  // The snapshot is a cursor too: it names the newest row both as its position and as the bound,
  // with index 0.
  EXPECT_EQ(records::write_cursor(p1.snapshot), cur(500, 5, "next", 0));

  MediaPage p2 = page(p1.next_cursor, 2);
  EXPECT_EQ(ids(p2), (V{3, 2}));
  EXPECT_EQ(p2.start_index, 2u);
  EXPECT_EQ(text(p2.next_cursor), cur(200, 2, "next", 4));
  // A previous cursor names the first row shown, with that row's own position as index: row 3 is
  // at position 2.
  EXPECT_EQ(text(p2.prev_cursor), cur(300, 3, "previous", 2));

  MediaPage p3 = page(p2.next_cursor, 2);
  EXPECT_EQ(ids(p3), V{1});
  EXPECT_EQ(p3.start_index, 4u);
  EXPECT_EQ(text(p3.next_cursor), "null");
  EXPECT_EQ(text(p3.prev_cursor), cur(100, 1, "previous", 4));

  // Going back, the start is the index less the rows found: 4 - 2 = 2. The rows still come newest
  // first, and both cursors equal those of the page reached forwards.
  MediaPage p4 = page(p3.prev_cursor, 2);
  EXPECT_EQ(ids(p4), (V{3, 2}));
  EXPECT_EQ(p4.start_index, 2u);
  EXPECT_EQ(text(p4.next_cursor), cur(200, 2, "next", 4));
  EXPECT_EQ(text(p4.prev_cursor), cur(300, 3, "previous", 2));

  MediaPage p5 = page(p4.prev_cursor, 2);
  EXPECT_EQ(ids(p5), (V{5, 4}));
  EXPECT_EQ(p5.start_index, 0u);
  EXPECT_EQ(text(p5.next_cursor), cur(400, 4, "next", 2));
  EXPECT_EQ(text(p5.prev_cursor), "null");

  auto seek = seek_media(store(), MediaFilter{}, p1.snapshot, 3);
  ASSERT_TRUE(seek.ok()) << error_text(seek.error());
  // Seeking to 3 returns a cursor on the row just before that position, (300,3), so the page read
  // from it begins with row 2.
  EXPECT_EQ(text(*seek), cur(300, 3, "next", 3));
  MediaPage p6 = page(*seek, 2);
  EXPECT_EQ(ids(p6), (V{2, 1}));
  EXPECT_EQ(p6.start_index, 3u);

  // Backwards to the top after the seek: positions 1-2, then 0 alone.
  MediaPage b1 = page(p6.prev_cursor, 2);
  EXPECT_EQ(ids(b1), (V{4, 3}));
  EXPECT_EQ(b1.start_index, 1u);
  // Index 1 leaves a single row above, fewer than the limit, so the page is short and starts at 0.
  MediaPage b2 = page(b1.prev_cursor, 2);
  EXPECT_EQ(ids(b2), V{5});
  EXPECT_EQ(b2.start_index, 0u);
  EXPECT_EQ(text(b2.prev_cursor), "null");

  // A seek to the end gives a cursor on the last row and an empty page.
  auto end = seek_media(store(), MediaFilter{}, p1.snapshot, 5);
  ASSERT_TRUE(end.ok());
  MediaPage last = page(*end, 2);
  EXPECT_TRUE(last.items.empty());
  EXPECT_EQ(last.start_index, 5u);
  // An empty page has no first or last row to put a cursor on, so there is no way back from it;
  // the snapshot is needed to seek again.
  EXPECT_FALSE(last.next_cursor || last.prev_cursor);
}

TEST_F(MediaListTest, PageJsonHasItsKeysInOrder) {
  ASSERT_EQ(add_media("only", 100), 1);
  const std::string json = write_media_page(page(std::nullopt, 2));
  // The whole text is compared, so key order and the explicit nulls are part of what is pinned.
  // With one row both cursors are null, and the snapshot's bound is that row.
  EXPECT_EQ(json,
            "{\"items\":[{\"id\":1,\"title\":\"only\",\"kind\":\"audio\",\"created_ms\":100,"
            "\"revision\":1,\"favorite\":false,\"work_id\":null,\"duration_ms\":1000,"
            "\"track_number\":null,\"disc_number\":null,\"tags\":[],\"duplicate\":null,"
            "\"duplicate_group\":null,\"has_sprite\":false,\"play_count\":0,\"resume_ms\":null,"
            "\"subtitle_offset_ms\":0}],\"total\":1,\"start_index\":0,\"next_cursor\":null,"
            "\"prev_cursor\":null,\"snapshot\":" +
                cur(100, 1, "next", 0, 100, 1) + "}");
}

TEST_F(MediaListTest, EmptyListAndSeekPastIt) {
  MediaPage p = page(std::nullopt, 10);
  EXPECT_TRUE(p.items.empty());
  EXPECT_EQ(p.total, 0u);
  EXPECT_FALSE(p.next_cursor || p.prev_cursor);
  // Even an empty list returns a snapshot, with zeros for both row and bound; a seek to 1 from it
  // is refused with CURSOR_END.
  EXPECT_EQ(records::write_cursor(p.snapshot), cur(0, 0, "next", 0, 0, 0));
  auto seek = seek_media(store(), MediaFilter{}, p.snapshot, 1);
  ASSERT_FALSE(seek.ok());
  EXPECT_EQ(error_text(seek.error()), storage::to_string(storage::Refusal{"CURSOR_END"}));
}

TEST_F(MediaListTest, LimitFilterAndCursorChecksInTheirOrder) {
  add_five();
  const auto code = [&](const std::optional<Cursor>& c, uint32_t limit, const MediaFilter& f) {
    auto r = list_media_db(store(), f, c, limit);
    return r.ok() ? std::string("ok") : error_text(r.error());
  };
  const auto coded = [](const char* c) { return storage::to_string(storage::Refusal{c}); };
  MediaFilter bad;
  bad.kind = "text";
  // Both the limit and the filter are bad here, and the limit is reported, so it is checked first.
  EXPECT_EQ(code(std::nullopt, 0, bad), coded("INVALID_LIMIT"));
  // 128 is the largest limit accepted.
  EXPECT_EQ(code(std::nullopt, 129, MediaFilter{}), coded("INVALID_LIMIT"));
  EXPECT_EQ(code(std::nullopt, 128, MediaFilter{}), "ok");
  EXPECT_EQ(code(std::nullopt, 2, bad), coded("INVALID_FILTER"));

  // The cases below copy this cursor and change one field, so each refusal comes from that field.
  const Cursor good = *page(std::nullopt, 2).next_cursor;
  // The direction must match exactly: neither another case nor a short form is taken.
  for (const char* dir : {"Next", "prev", ""}) {
    Cursor c = good;
    c.direction = dir;
    EXPECT_EQ(code(c, 2, MediaFilter{}), coded("INVALID_CURSOR")) << dir;
  }
  Cursor big = good;
  // 2^63 is the first value that doesn't fit a signed 64-bit integer.
  big.index = uint64_t{1} << 63;
  EXPECT_EQ(code(big, 2, MediaFilter{}), coded("INVALID_CURSOR"));
  MediaFilter other;
  // Changing the sort changes the filter's digest, so a cursor made for the default filter no
  // longer fits.
  other.sort = "added";
  EXPECT_EQ(code(good, 2, other), coded("INVALID_CURSOR"));
  EXPECT_EQ(code(good, 2, MediaFilter{}), "ok");

  // The target is far beyond the five rows, yet the answer is INVALID_CURSOR and not CURSOR_END:
  // the number itself is refused.
  auto seek = seek_media(store(), MediaFilter{}, good, 10'000'001);
  EXPECT_EQ(error_text(seek.error()), coded("INVALID_CURSOR"));
  auto zero = seek_media(store(), MediaFilter{}, good, 0);
  ASSERT_TRUE(zero.ok());
  // Position 0 has no row before it to name, so success without a cursor means the first page.
  EXPECT_FALSE(zero->has_value());
  auto wrong = seek_media(store(), other, good, 1);
  EXPECT_EQ(error_text(wrong.error()), coded("INVALID_CURSOR"));
}

TEST_F(MediaListTest, ItemsAddedAfterTheFirstPageStayOutOfTheList) {
  add_five();
  MediaPage p1 = page(std::nullopt, 2);
  // At 900 this row lies above the bound (500,5) carried by the cursors, so it appears neither in
  // the rows nor in the total when paging on or back. Only the call without a cursor, at the end,
  // takes a new bound and shows it.
  add_media("newer", 900);
  MediaPage p2 = page(p1.next_cursor, 2);
  EXPECT_EQ(p2.total, 5u);
  MediaPage back = page(p2.prev_cursor, 2);
  EXPECT_EQ(ids(back), (V{5, 4}));
  EXPECT_EQ(page(std::nullopt, 2).items.front().title, "newer");
}

TEST_F(MediaListTest, TotalIsCountedAgainAfterAnyCommittedChange) {
  add_five();
  MediaPage p1 = page(std::nullopt, 2);
  EXPECT_EQ(p1.total, 5u);
  EXPECT_EQ(page(p1.next_cursor, 2).total, 5u);  // unchanged: the kept count
  // A row inside the snapshot bound goes: the next page counts again.
  exec("DELETE FROM media_item WHERE id=1");
  MediaPage p2 = page(p1.next_cursor, 2);
  EXPECT_EQ(p2.total, 4u);
  EXPECT_EQ(ids(p2), (V{3, 2}));
  // Row 1 was the only one after row 2, so the page that had a next cursor in the worked example
  // now ends the list.
  EXPECT_EQ(text(p2.next_cursor), "null");
  // Another filter over the same rows has a count of its own.
  MediaFilter images;
  images.kind = "image";
  // The fixture's rows are audio, so a kept count of the unfiltered list would wrongly give 4
  // here.
  EXPECT_EQ(page(std::nullopt, 2, images).total, 0u);
  EXPECT_EQ(page(std::nullopt, 2).total, 4u);
}

TEST_F(MediaListTest, ExactlyLimitAndOneMore) {
  add_media("a", 10);
  add_media("b", 20);
  EXPECT_FALSE(page(std::nullopt, 2).next_cursor);
  // Created at 5, this row is older than both others and goes last, so the first page keeps its
  // rows and only gains a next cursor.
  add_media("c", 5);
  MediaPage p1 = page(std::nullopt, 2);
  ASSERT_TRUE(p1.next_cursor);
  EXPECT_EQ(p1.next_cursor->index, 2u);
  MediaPage p2 = page(p1.next_cursor, 2);
  EXPECT_EQ(p2.items.size(), 1u);
  EXPECT_EQ(p2.start_index, 2u);
  EXPECT_FALSE(p2.next_cursor);
  ASSERT_TRUE(p2.prev_cursor);
  EXPECT_EQ(p2.prev_cursor->index, 2u);
}

TEST_F(MediaListTest, EqualCreationTimesArePagedByIdWithoutLoss) {
  // With equal times the id alone decides, and the page breaks fall between equal times: 5,4 then
  // 3,2 then 1. A cursor comparing only the time would skip or repeat rows.
  for (int i = 0; i < 5; ++i) add_media("same", 100);
  std::vector<int64_t> seen;
  std::optional<Cursor> c;
  do {
    MediaPage p = page(c, 2);
    for (int64_t id : ids(p)) seen.push_back(id);
    c = p.next_cursor;
  } while (c);
  EXPECT_EQ(seen, (V{5, 4, 3, 2, 1}));
}

TEST_F(MediaListTest, SemanticListsArePagedByPosition) {
  for (int i = 1; i <= 5; ++i) add_media("m", i * 100);
  MediaFilter f;
  f.semantic_ids = V{2, 4, 1, 5, 3};
  // The snapshot comes from a page with the same filter, since a cursor is refused when its digest
  // differs.
  auto seek = seek_media(store(), f, page(std::nullopt, 2, f).snapshot, 3);
  ASSERT_TRUE(seek.ok());
  MediaPage at3 = page(*seek, 2, f);
  EXPECT_EQ(ids(at3), (V{5, 3}));
  EXPECT_EQ(at3.start_index, 3u);
  MediaPage back = page(at3.prev_cursor, 2, f);
  EXPECT_EQ(ids(back), (V{4, 1}));
  EXPECT_EQ(back.start_index, 1u);
  // Only row 2 lies above position 1, yet the page is filled to the limit from the top, so 4 is
  // shown again. The plain list gives a short page in this case.
  MediaPage top = page(back.prev_cursor, 2, f);
  EXPECT_EQ(ids(top), (V{2, 4}));
  EXPECT_FALSE(top.prev_cursor);
  // A seek to the very end is refused here, while a plain list returns a cursor that leads to an
  // empty page.
  auto end = seek_media(store(), f, top.snapshot, 5);
  EXPECT_EQ(error_text(end.error()), storage::to_string(storage::Refusal{"CURSOR_END"}));
}

TEST_F(MediaListTest, RowsCarryAtMostThreeTagsMostConfidentFirst) {
  const int64_t m = add_media("m", 1);
  const int64_t run = add_run(m);
  std::vector<int64_t> tags;
  for (int i = 0; i < 5; ++i) tags.push_back(add_tag("wd14", "k" + std::to_string(i), "t"));
  // Confidence rises with i, from 1000 to 1400, so the three tags kept are those at 4, 3 and 2, in
  // that order.
  for (int i = 0; i < 5; ++i) add_evidence(run, tags[i], 1000 + i * 100);
  // This has the highest value of all and would come first, but the wd14 rating keys are hidden
  // from the tags of a row.
  add_evidence(run, add_tag("wd14", "explicit", "explicit"), 9999);
  MediaPage p = page(std::nullopt, 2);
  ASSERT_EQ(p.items.size(), 1u);
  ASSERT_EQ(p.items[0].tags.size(), 3u);
  EXPECT_EQ(p.items[0].tags[0].id, tags[4]);
  EXPECT_EQ(p.items[0].tags[0].source, "analysis");
  EXPECT_EQ(p.items[0].tags[2].id, tags[2]);
}

}  // namespace
}  // namespace corvale::commands
