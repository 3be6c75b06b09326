/*
 * Checks the detail record that get_media_db builds for one media item, and the JSON that
 * write_media_detail makes of it. The tests fill a store through fixture helpers and raw SQL, then
 * read the item back, mostly through detail(), which turns a failed read into a test failure. They
 * cover items that give no row, header fields drawn from the work, file and recognition run, and
 * the order and limit of the tag list.
 */
#include "catalog/media_detail.h"

#include <gtest/gtest.h>

#include "media_browse_fixture.h"

namespace corvale::commands {
using catalog::get_media_db;
using catalog::MediaDetail;
using catalog::write_media_detail;

namespace {

class MediaDetailTest : public testing::MediaBrowseFixture {
 protected:
  // A failed read is recorded without stopping the test; the default record returned in its place
  // lets the remaining checks run.
  MediaDetail detail(int64_t id) {
    auto r = get_media_db(store(), id);
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    return r.ok() ? r.value() : MediaDetail{};
  }
};

TEST_F(MediaDetailTest, UnknownItemOrNoPrimaryFileIsNoRow) {
  auto unknown = get_media_db(store(), 42);
  ASSERT_FALSE(unknown.ok());
  EXPECT_TRUE(storage::is_no_row(unknown.error()));
  const int64_t m = add_media("m", 1);
  // The item itself stays; losing its primary file is enough to make the lookup report no row.
  exec("UPDATE file_entry SET is_primary=0 WHERE media_id=" + std::to_string(m));
  auto orphan = get_media_db(store(), m);
  ASSERT_FALSE(orphan.ok());
  EXPECT_TRUE(storage::is_no_row(orphan.error()));
}

TEST_F(MediaDetailTest, ItemWithoutWork) {
  // The kind is video while the MIME type expected below is audio/mpeg, so that field does not
  // follow the kind. The 600-byte title must come back cut to 512.
  const int64_t m = add_media(std::string(600, 'x'), 1, "video");
  exec("UPDATE media_item SET track_number=3 WHERE id=" + std::to_string(m));
  MediaDetail d = detail(m);
  EXPECT_EQ(d.media.title.size(), 512u);
  EXPECT_EQ(d.file_state, "present");
  EXPECT_EQ(d.mime, "audio/mpeg");
  EXPECT_FALSE(d.work_title || d.product_code || d.cover_id || d.subtitle_source);
  EXPECT_EQ(d.track_number, 3);
  EXPECT_EQ(d.media.track_number, 3);
  const std::string json = write_media_detail(d);
  EXPECT_EQ(json.substr(0, 15), "{\"media\":{\"id\":");
  EXPECT_NE(json.find("\"tags\":[]"), std::string::npos);
  // The closing brace is part of the searched text, so these fields must end the object in exactly
  // this order, with absent values written as null.
  EXPECT_NE(
      json.find(",\"file_name\":\"f1.mp3\",\"file_state\":\"present\",\"mime\":\"audio/mpeg\","
                "\"work_title\":null,\"product_code\":null,\"cover_id\":null,"
                "\"track_number\":3,\"subtitle_source\":null}"),
      std::string::npos);
}

TEST_F(MediaDetailTest, WorkHeaderTakesLowestCodeAndCover) {
  const int64_t w = add_work("The Work");
  // BJ sorts before RJ but is inserted after it, so a lookup that took the first row inserted
  // would fail here.
  exec("INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES('RJ01000001'," +
       std::to_string(w) + ",'user'),('BJ01000001'," + std::to_string(w) + ",'user')");
  const int64_t m = add_media("track", 1, "audio", w);
  const int64_t c1 = add_media("cover1", 2, "image", w);
  const int64_t c2 = add_media("cover2", 3, "image", w);
  exec("UPDATE media_item SET role='cover' WHERE id IN (" + std::to_string(c1) + "," +
       std::to_string(c2) + ")");
  MediaDetail d = detail(m);
  EXPECT_EQ(d.work_title, "The Work");
  EXPECT_EQ(d.product_code, "BJ01000001");
  EXPECT_EQ(d.cover_id, c1);
}

TEST_F(MediaDetailTest, SubtitleSourceFromTheActiveRecognitionRun) {
  const int64_t a = add_media("a", 1);
  const int64_t b = add_media("b", 2);
  const int64_t c = add_media("c", 3);
  add_run(a, "asr/chunk-0", "sidecar:srt");
  add_run(b, "asr/chunk-0", "whisper-x");
  const int64_t old = add_run(c, "asr/chunk-0", "whisper-x");
  // The run on c matches b's in stage and model text; only the cleared active flag separates "ai"
  // from no source.
  exec("UPDATE analysis_run SET active=0 WHERE id=" + std::to_string(old));
  EXPECT_EQ(detail(a).subtitle_source, "file");
  EXPECT_EQ(detail(b).subtitle_source, "ai");
  EXPECT_EQ(detail(c).subtitle_source, std::nullopt);
}

TEST_F(MediaDetailTest, EffectiveTagsThenSuggestions) {
  const int64_t m = add_media("m", 1);
  const int64_t user = add_tag("user", "mine", "Mine");
  const int64_t both = add_tag("wd14", "rain", std::string(200, 'r'));
  const int64_t sugg = add_tag("siglip", "sea", std::string(200, 's'));
  const int64_t kw = add_tag("transcript", "sleep", "sleep");
  const int64_t rejected = add_tag("user", "no", "no");
  const int64_t hidden = add_tag("wd14", "simple_background", "bg");
  add_manual_tag(m, user);
  // A manual rejection outweighs evidence: this tag gets 9500 below, more than two of the tags
  // that are listed, and still must not appear.
  add_manual_tag(m, rejected, false);
  const int64_t run = add_run(m);
  add_evidence(run, both, 9000);
  add_evidence(run, sugg, 8000, "suggested");
  add_evidence(run, kw, 7000, "suggested");
  add_evidence(run, rejected, 9500);
  // The highest score of all does not bring this tag into the list, which holds four of the six
  // tags.
  add_evidence(run, hidden, 9900);
  MediaDetail d = detail(m);
  ASSERT_EQ(d.media.tags.size(), 4u);
  EXPECT_EQ(d.media.tags[0].id, user);
  EXPECT_EQ(d.media.tags[0].source, "user");
  EXPECT_EQ(d.media.tags[0].confidence_bp, 10000);
  EXPECT_EQ(d.media.tags[1].id, both);
  EXPECT_EQ(d.media.tags[1].source, "analysis");
  EXPECT_EQ(d.media.tags[1].name.size(), 128u);  // effective names are cut
  EXPECT_EQ(d.media.tags[2].id, sugg);
  EXPECT_EQ(d.media.tags[2].source, "similarity");
  EXPECT_EQ(d.media.tags[2].name.size(), 200u);  // suggestions are not
  EXPECT_EQ(d.media.tags[3].id, kw);
  EXPECT_EQ(d.media.tags[3].source, "keyword");
}

TEST_F(MediaDetailTest, AtMost256TagsAndThenNoSuggestions) {
  const int64_t m = add_media("m", 1);
  std::string values;
  for (int i = 0; i < 260; ++i) {
    const int64_t t = add_tag("user", "k" + std::to_string(i), "n");
    // Rows are joined into one INSERT; the comma goes before each row but the first.
    values += (values.empty() ? "" : ",") + std::string("(") + std::to_string(m) + "," +
              std::to_string(t) + ",1,1)";
  }
  exec("INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) VALUES" + values);
  // With 260 accepted tags the 256 places are already full, so this suggestion must neither extend
  // the list nor take the last place.
  add_evidence(add_run(m), add_tag("siglip", "x", "x"), 100, "suggested");
  MediaDetail d = detail(m);
  EXPECT_EQ(d.media.tags.size(), 256u);
  EXPECT_EQ(d.media.tags.back().source, "user");
}

}  // namespace
}  // namespace corvale::commands
