#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/album_tracks.h"
#include "catalog/cover_albums.h"
#include "catalog_fixture.h"
#include "library_storage.h"
#include "linking_rows.h"

namespace corvale::catalog {
namespace {

using testing::insert_file;
using testing::insert_root;
using testing::query_int;
using testing::query_text;
using testing::run_sql;

std::string s(int64_t v) { return std::to_string(v); }

// Gives the media item an OCR reading of `code` in an active run.
void add_ocr_code(sqlite3* db, int64_t media_id, const std::string& code, bool active = true,
                  const std::string& status = "suggested") {
  run_sql(db,
          "INSERT OR IGNORE INTO processor(id,engine,model_name,model_revision,license_spdx,"
          "manifest_json) VALUES('ocr-test','onnx','ocr','1','MIT','{}')");
  run_sql(db,
          "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,"
          "provider,precision,active,completed_ms,elapsed_ms) SELECT id,revision,'ocr',"
          "'ocr-test','d'||id||'" +
              code + status + "','cpu','fp32'," + std::string(active ? "1" : "0") +
              ",1,1 FROM file_entry WHERE media_id=" + s(media_id));
  run_sql(db,
          "INSERT INTO product_candidate(media_id,run_id,raw_text,normalized_code,source,"
          "confidence_bp,status,evidence_key) VALUES(" +
              s(media_id) + ",last_insert_rowid(),'" + code + "','" + code + "','ocr',9000,'" +
              status + "','ocr:0')");
}

// A local album: a work of type voice titled `title` whose cover is the item
// `cover`. Returns the work's id.
int64_t local_album(sqlite3* db, const std::string& title, int64_t cover) {
  run_sql(db, "INSERT INTO work(title,work_type) VALUES('" + title + "','voice')");
  const int64_t work = query_int(db, "SELECT max(id) FROM work").value();
  run_sql(db, "UPDATE media_item SET work_id=" + s(work) + ",role='cover' WHERE id=" + s(cover));
  return work;
}

TEST(CoverCandidateTest, NamesAndCodes) {
  const std::optional<std::string> code = "RJ01234567";
  for (const char* name : {"cover.jpg", "COVER.PNG", "Cover.JPEG", "thumb.png"})
    EXPECT_TRUE(is_cover_candidate(name, code)) << name;
  for (const char* name :
       {"cover.webp", "folder.jpg", "thumb.jpg", "cover 1.jpg", "", "ｃｏｖｅｒ.jpg"})
    EXPECT_FALSE(is_cover_candidate(name, code)) << name;
  for (const char* bad : {"RJ12345", "RJ01234567890", "rj01234567", "xRJ01234567"})
    EXPECT_FALSE(is_cover_candidate("cover.jpg", std::string(bad))) << bad;
  EXPECT_TRUE(is_cover_candidate("cover.jpg", std::string("VJ0123456789")));
  EXPECT_FALSE(is_cover_candidate("cover.jpg", std::nullopt));
}

class RenumberTest : public ::testing::Test {
 protected:
  sqlite3* db() { return fixture_.db(); }
  int64_t track(const std::string& name, std::optional<int64_t> number = std::nullopt) {
    const int64_t id = insert_file(db(), root_, "audio", "Album/" + name);
    run_sql(db(), "UPDATE media_item SET work_id=" + s(work_) + ",role='track',track_number=" +
                      (number ? s(*number) : "NULL") + " WHERE id=" + s(id));
    return id;
  }
  std::optional<int64_t> number_of(int64_t id) {
    return query_int(db(), "SELECT track_number FROM media_item WHERE id=" + s(id));
  }

  testing::CatalogFixture fixture_;
  ManualClock clock_{5000};
  int64_t root_ = insert_root(db(), "/lib");
  int64_t work_ = [this] {
    run_sql(db(), "INSERT INTO work(title,work_type) VALUES('Album','voice')");
    return query_int(db(), "SELECT max(id) FROM work").value();
  }();
};

TEST_F(RenumberTest, OrdersByNumberThenNaturalNameThenId) {
  const int64_t t10 = track("track 10.mp3");
  const int64_t t2 = track("Track 2.mp3", 1);
  const int64_t intro = track("intro.mp3", 3);
  const int64_t b01 = track("01 b.mp3");
  const int64_t a1 = track("1 a.mp3");
  const int64_t upper_b = track("B.mp3");
  const int64_t lower_a = track("a.mp3");
  const int64_t disc2_01 = track("D2/01.mp3");  // two discs named alike
  const int64_t disc1_01 = track("D1/01.mp3");
  // Not numbered: a cover, and a track without a primary file.
  const int64_t cover = insert_file(db(), root_, "image", "Album/cover.jpg");
  run_sql(db(), "UPDATE media_item SET work_id=" + s(work_) +
                    ",role='cover',track_number=9 "
                    "WHERE id=" +
                    s(cover));
  const int64_t no_file = track("zzz.mp3", 7);
  run_sql(db(), "UPDATE file_entry SET is_primary=0 WHERE media_id=" + s(no_file));

  auto changed = renumber_album_tracks(db(), clock_, work_);
  ASSERT_TRUE(changed.ok());
  // Key 1: "1 a", "01 b", then both "01.mp3" by id; 2; 10; then a, B, intro.
  const std::vector<std::pair<int64_t, int64_t>> expected = {
      {a1, 1},  {b01, 2},     {disc2_01, 3}, {disc1_01, 4}, {t2, 5},
      {t10, 6}, {lower_a, 7}, {upper_b, 8},  {intro, 9}};
  for (const auto& [id, n] : expected) EXPECT_EQ(number_of(id), n) << id;
  EXPECT_EQ(*changed, 9u);
  EXPECT_EQ(number_of(cover), 9);
  EXPECT_EQ(number_of(no_file), 7);
  EXPECT_EQ(query_int(db(), "SELECT updated_ms FROM media_item WHERE id=" + s(a1)), 5000);

  clock_.set_ms(6000);
  auto again = renumber_album_tracks(db(), clock_, work_);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, 0u);
  EXPECT_EQ(query_int(db(), "SELECT updated_ms FROM media_item WHERE id=" + s(a1)), 5000);
}

TEST_F(RenumberTest, ExampleOfThePartialOrder) {
  const int64_t t10 = track("track 10.mp3");
  const int64_t t2 = track("Track 2.mp3");
  const int64_t intro = track("intro.mp3");
  ASSERT_TRUE(renumber_album_tracks(db(), clock_, work_).ok());
  EXPECT_EQ(number_of(t10), 2);
  EXPECT_EQ(number_of(t2), 1);
  EXPECT_EQ(number_of(intro), 3);
  // A work without tracks changes nothing.
  run_sql(db(), "INSERT INTO work(title) VALUES('empty')");
  auto none =
      renumber_album_tracks(db(), clock_, query_int(db(), "SELECT max(id) FROM work").value());
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, 0u);
}

TEST_F(RenumberTest, CreateCoverAlbumGuards) {
  const int64_t cover = insert_file(db(), root_, "image", "X/cover.jpg");
  const int64_t a = insert_file(db(), root_, "audio", "X/1.mp3");
  const int64_t b = insert_file(db(), root_, "audio", "X/2.mp3");
  const int64_t c = insert_file(db(), root_, "audio", "X/3.mp3");
  run_sql(db(), "UPDATE media_item SET work_id=" + s(work_) + " WHERE id=" + s(b));
  const std::vector<int64_t> tracks = {a, b, c};
  auto created = create_cover_album(db(), "X", cover, tracks);
  ASSERT_TRUE(created.ok());
  EXPECT_TRUE(*created);
  EXPECT_EQ(number_of(a), 1);
  EXPECT_EQ(number_of(c), 3);  // b was taken meanwhile: a gap
  EXPECT_EQ(query_int(db(), "SELECT work_id FROM media_item WHERE id=" + s(b)), work_);
  // Again: the cover has a work now, nothing is written.
  const auto works = query_int(db(), "SELECT count(*) FROM work");
  auto again = create_cover_album(db(), "X", cover, tracks);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(*again);
  EXPECT_EQ(query_int(db(), "SELECT count(*) FROM work"), works);
  // A vanished cover is the no-row error.
  auto gone = create_cover_album(db(), "X", 99999, tracks);
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(storage::is_no_row(gone.error()));
}

class CoverAlbumsTest : public ::testing::Test {
 protected:
  std::optional<int64_t> int_of(const std::string& sql) {
    return lib_.read<std::optional<int64_t>>([sql](sqlite3* db) { return query_int(db, sql); });
  }
  std::optional<std::string> text_of(const std::string& sql) {
    return lib_.read<std::optional<std::string>>(
        [sql](sqlite3* db) { return query_text(db, sql); });
  }
  CoverAlbumReport run() {
    auto r = group_cover_albums(lib_.storage());
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : storage::to_string(r.error()));
    return r.ok() ? *r : CoverAlbumReport{};
  }
  int64_t file(const std::string& kind, const std::string& rel,
               std::optional<std::string> code = std::nullopt) {
    int64_t id = 0;
    lib_.write([&](sqlite3* db) {
      id = insert_file(db, root_, kind, rel);
      if (code) add_ocr_code(db, id, *code);
    });
    return id;
  }

  testing::LibraryStorage lib_;
  int64_t root_ = [this] {
    int64_t id = 0;
    lib_.write([&](sqlite3* db) { id = insert_root(db, "/lib"); });
    return id;
  }();
};

TEST_F(CoverAlbumsTest, EmptyCatalogue) { EXPECT_EQ(run(), (CoverAlbumReport{0, 0})); }

TEST_F(CoverAlbumsTest, DiscFolderBecomesAnAlbum) {
  const int64_t cover = file("image", "Work/Disc 1/Cover.JPG", "RJ01234567");
  const int64_t t10 = file("audio", "Work/Disc 1/10.mp3");
  const int64_t t02 = file("audio", "Work/Disc 1/02.mp3");
  const int64_t t01 = file("audio", "Work/Disc 1/01.mp3");
  EXPECT_EQ(run(), (CoverAlbumReport{1, 0}));
  EXPECT_EQ(text_of("SELECT title||'|'||work_type||'|'||catalog_state||'|'||metadata_source||'|'||"
                    "coalesce(rj_code,'-') FROM work"),
            "Disc 1|voice|local|local|-");
  EXPECT_EQ(text_of("SELECT role FROM media_item WHERE id=" + s(cover)), "cover");
  EXPECT_EQ(int_of("SELECT track_number FROM media_item WHERE id=" + s(t01)), 1);
  EXPECT_EQ(int_of("SELECT track_number FROM media_item WHERE id=" + s(t02)), 2);
  EXPECT_EQ(int_of("SELECT track_number FROM media_item WHERE id=" + s(t10)), 3);
  EXPECT_EQ(int_of("SELECT count(*) FROM work_product_code"), 0);
  EXPECT_EQ(run(), (CoverAlbumReport{0, 0}));  // nothing loose any more

  // Loose audio added later joins the album and the album is renumbered.
  const int64_t t00 = file("audio", "Work/Disc 1/05.mp3");
  const int64_t extra_image = file("image", "Work/Disc 1/scan.jpg");
  EXPECT_EQ(run(), (CoverAlbumReport{1, 0}));
  EXPECT_EQ(int_of("SELECT track_number FROM media_item WHERE id=" + s(t00)), 3);
  EXPECT_EQ(int_of("SELECT track_number FROM media_item WHERE id=" + s(t10)), 4);
  EXPECT_EQ(int_of("SELECT work_id FROM media_item WHERE id=" + s(extra_image)), std::nullopt);

  // The renumbering pass over local albums finds nothing more to do.
  auto renumbered = renumber_local_albums(lib_.storage());
  ASSERT_TRUE(renumbered.ok());
  EXPECT_EQ(*renumbered, (AlbumRenumberReport{0, 0}));
}

TEST_F(CoverAlbumsTest, AContainerFolderNeverTitlesAnAlbum) {
  file("image", "Work/mp3/cover.jpg", "RJ01234567");
  file("audio", "Work/mp3/01.mp3");
  file("image", "scans/cover.jpg", "RJ07654321");  // nothing above: its own name
  file("audio", "scans/01.mp3");
  EXPECT_EQ(run(), (CoverAlbumReport{2, 0}));
  EXPECT_EQ(text_of("SELECT group_concat(title,'|') FROM (SELECT title FROM work ORDER BY title)"),
            "Work|scans");
}

TEST_F(CoverAlbumsTest, CandidateRulesPerFolder) {
  // Two candidates: left alone.
  file("image", "Two/cover.jpg", "RJ01234567");
  file("image", "Two/thumb.png", "RJ01234568");
  const int64_t two = file("audio", "Two/1.mp3");
  // One candidate and two further images: left alone.
  file("image", "Many/cover.jpg", "RJ01234567");
  file("image", "Many/a.jpg");
  file("image", "Many/b.jpg");
  const int64_t many = file("audio", "Many/1.mp3");
  // One candidate, one further image without a code: an album.
  file("image", "One/cover.jpg", "RJ01234567");
  const int64_t plain_cover = file("image", "One/cover.png");
  const int64_t one = file("audio", "One/1.mp3");
  // The root folder itself has no name: no album.
  file("image", "cover.jpg", "RJ01234567");
  const int64_t top = file("audio", "1.mp3");
  // Images only: left alone.
  file("image", "Pics/cover.jpg", "RJ01234567");

  EXPECT_EQ(run(), (CoverAlbumReport{1, 0}));
  EXPECT_EQ(int_of("SELECT work_id FROM media_item WHERE id=" + s(two)), std::nullopt);
  EXPECT_EQ(int_of("SELECT work_id FROM media_item WHERE id=" + s(many)), std::nullopt);
  EXPECT_EQ(int_of("SELECT work_id FROM media_item WHERE id=" + s(top)), std::nullopt);
  EXPECT_NE(int_of("SELECT work_id FROM media_item WHERE id=" + s(one)), std::nullopt);
  EXPECT_EQ(int_of("SELECT work_id FROM media_item WHERE id=" + s(plain_cover)), std::nullopt);
}

TEST_F(CoverAlbumsTest, InactiveOrRejectedOcrIsNoCode) {
  int64_t a = 0, b = 0;
  lib_.write([&](sqlite3* db) {
    const int64_t c1 = insert_file(db, root_, "image", "A/cover.jpg");
    add_ocr_code(db, c1, "RJ01234567", /*active=*/false);
    a = insert_file(db, root_, "audio", "A/1.mp3");
    const int64_t c2 = insert_file(db, root_, "image", "B/cover.jpg");
    add_ocr_code(db, c2, "RJ01234567", true, "rejected");
    b = insert_file(db, root_, "audio", "B/1.mp3");
  });
  EXPECT_EQ(run(), (CoverAlbumReport{0, 0}));
  EXPECT_EQ(int_of("SELECT count(*) FROM work"), 0);
  EXPECT_EQ(int_of("SELECT count(*) FROM media_item WHERE work_id IS NULL AND id IN (" + s(a) +
                   "," + s(b) + ")"),
            2);
}

TEST_F(CoverAlbumsTest, LocalAlbumInRootFolderTakesLooseAudio) {
  const int64_t cover = file("image", "cover.jpg");
  int64_t work = 0;
  lib_.write([&](sqlite3* db) {
    work = local_album(db, "Root album", cover);
  });
  const int64_t t = file("audio", "2.mp3");
  EXPECT_EQ(run(), (CoverAlbumReport{1, 0}));
  EXPECT_EQ(int_of("SELECT work_id FROM media_item WHERE id=" + s(t)), work);
  EXPECT_EQ(int_of("SELECT track_number FROM media_item WHERE id=" + s(t)), 1);
  // A work with a product code is never such an album.
  lib_.write([&](sqlite3* db) {
    run_sql(db, "INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES('RJ01234567'," +
                    s(work) + ",'path')");
  });
  const int64_t u = file("audio", "3.mp3");
  EXPECT_EQ(run(), (CoverAlbumReport{0, 0}));
  EXPECT_EQ(int_of("SELECT work_id FROM media_item WHERE id=" + s(u)), std::nullopt);
}

TEST_F(CoverAlbumsTest, LooseImagesAloneLeaveTheAlbumsAsTheyAre) {
  // A local album whose folder gets a loose image: no audio is loose, so
  // the pass writes nothing; the audio that comes later still finds the
  // album by its cover.
  const int64_t cover = file("image", "Album/cover.jpg");
  const int64_t track = file("audio", "Album/01.mp3");
  int64_t work = 0;
  lib_.write([&](sqlite3* db) {
    work = local_album(db, "Album", cover);
    run_sql(db, "UPDATE media_item SET work_id=" + s(work) + ",role='track',track_number=1 WHERE id=" +
                    s(track));
  });
  const int64_t image = file("image", "Album/back.jpg", "RJ01234567");
  EXPECT_EQ(run(), (CoverAlbumReport{0, 0}));
  EXPECT_EQ(int_of("SELECT work_id FROM media_item WHERE id=" + s(image)), std::nullopt);
  EXPECT_EQ(int_of("SELECT count(*) FROM work"), 1);

  const int64_t later = file("audio", "Album/02.mp3");
  EXPECT_EQ(run(), (CoverAlbumReport{1, 0}));
  EXPECT_EQ(int_of("SELECT work_id FROM media_item WHERE id=" + s(later)), work);
  EXPECT_EQ(int_of("SELECT track_number FROM media_item WHERE id=" + s(later)), 2);
  EXPECT_EQ(int_of("SELECT work_id FROM media_item WHERE id=" + s(image)), std::nullopt);
}

TEST_F(CoverAlbumsTest, OddBlobFailsBeforeAnyWrite) {
  file("image", "Good/cover.jpg", "RJ01234567");
  file("audio", "Good/1.mp3");
  lib_.write([&](sqlite3* db) {
    insert_file(db, root_, "audio", "Bad/1.mp3", "present", std::vector<uint8_t>{1, 2, 3});
  });
  auto r = group_cover_albums(lib_.storage());
  ASSERT_FALSE(r.ok());
  // The path error's display text, which the works listing hands on
  // unchanged.
  const auto* undecodable = r.error().get_if<storage::UndecodableValue>();
  ASSERT_NE(undecodable, nullptr) << storage::to_string(r.error());
  EXPECT_EQ(undecodable->kind, storage::UndecodableValue::Kind::Path);
  EXPECT_EQ(undecodable->detail, "invalid scan configuration: invalid UTF-16 path BLOB");
  EXPECT_EQ(int_of("SELECT count(*) FROM work"), 0);
}

}  // namespace
}  // namespace corvale::catalog

namespace corvale::catalog {
namespace {

TEST(AlbumBudgetTest, FailedFoldersAndWorksAreSkippedAndCounted) {
  testing::LibraryStorage lib(std::make_shared<testing::LibraryStorage::TickingClock>());
  int64_t slow_track = 0, fine_track = 0, broken_track = 0;
  int64_t slow_album_track = 0, fine_album_track = 0;
  lib.write([&](sqlite3* db) {
    const int64_t root = insert_root(db, "/lib");
    // Three folders that would each become an album.
    for (const char* folder : {"A", "B", "C"}) {
      const int64_t cover = insert_file(db, root, "image", std::string(folder) + "/cover.jpg");
      add_ocr_code(db, cover, "RJ01234567");
      const int64_t t = insert_file(db, root, "audio", std::string(folder) + "/1.mp3");
      if (std::string(folder) == "A") slow_track = t;
      if (std::string(folder) == "B") broken_track = t;
      if (std::string(folder) == "C") fine_track = t;
    }
    // Two local albums with misnumbered tracks.
    for (const char* folder : {"X", "Y"}) {
      run_sql(db,
              "INSERT INTO work(title,work_type) VALUES('" + std::string(folder) + "','voice')");
      const int64_t work = query_int(db, "SELECT max(id) FROM work").value();
      const int64_t cover = insert_file(db, root, "image", std::string(folder) + "/front.jpg");
      const int64_t t = insert_file(db, root, "audio", std::string(folder) + "/01.mp3");
      run_sql(db,
              "UPDATE media_item SET work_id=" + s(work) + ",role='cover' WHERE id=" + s(cover));
      run_sql(db, "UPDATE media_item SET work_id=" + s(work) +
                      ",role='track',track_number=4 "
                      "WHERE id=" +
                      s(t));
      (std::string(folder) == "X" ? slow_album_track : fine_album_track) = t;
    }
  });
  lib.write([&](sqlite3* db) {
    run_sql(db, testing::LibraryStorage::slow_update_trigger(slow_track));
    run_sql(db, "CREATE TRIGGER broken BEFORE UPDATE ON media_item WHEN new.id=" + s(broken_track) +
                    " BEGIN SELECT RAISE(ABORT,'broken'); END");
  });
  auto grouped = group_cover_albums(lib.storage());
  ASSERT_TRUE(grouped.ok());
  EXPECT_EQ(*grouped, (CoverAlbumReport{1, 2}));
  auto work_of = [&](int64_t id) {
    return lib.read<std::optional<int64_t>>([id](sqlite3* db) {
      return query_int(db, "SELECT work_id FROM media_item WHERE id=" + s(id));
    });
  };
  EXPECT_EQ(work_of(slow_track), std::nullopt);
  EXPECT_EQ(work_of(broken_track), std::nullopt);
  EXPECT_NE(work_of(fine_track), std::nullopt);

  lib.write([&](sqlite3* db) {
    run_sql(db, "DROP TRIGGER slow_update");
    run_sql(db, testing::LibraryStorage::slow_update_trigger(slow_album_track));
  });
  auto renumbered = renumber_local_albums(lib.storage());
  ASSERT_TRUE(renumbered.ok());
  EXPECT_EQ(*renumbered, (AlbumRenumberReport{1, 1}));
  auto number_of = [&](int64_t id) {
    return lib.read<std::optional<int64_t>>([id](sqlite3* db) {
      return query_int(db, "SELECT track_number FROM media_item WHERE id=" + s(id));
    });
  };
  EXPECT_EQ(number_of(slow_album_track), 4);
  EXPECT_EQ(number_of(fine_album_track), 1);
}

// The clock moves 1 ms a read until it freezes: the write kept busy by the
// trigger runs past its budget once, then fits.
TEST(AlbumBudgetTest, AFolderAndAnAlbumThatOverranOnceAreGroupedAndNumbered) {
  auto clock = std::make_shared<corvale::testing::FreezingClock>();
  testing::LibraryStorage lib(clock);
  int64_t loose_track = 0, album_track = 0;
  lib.write([&](sqlite3* db) {
    const int64_t root = insert_root(db, "/lib");
    const int64_t cover = insert_file(db, root, "image", "A/cover.jpg");
    add_ocr_code(db, cover, "RJ01234567");
    loose_track = insert_file(db, root, "audio", "A/1.mp3");
    const int64_t front = insert_file(db, root, "image", "X/front.jpg");
    album_track = insert_file(db, root, "audio", "X/01.mp3");
    const int64_t work = local_album(db, "X", front);
    run_sql(db, "UPDATE media_item SET work_id=" + s(work) +
                    ",role='track',track_number=4 WHERE id=" + s(album_track));
  });
  auto rollbacks = [](const std::string& log) {
    size_t n = 0;
    for (size_t at = log.find("rolled back"); at != std::string::npos;
         at = log.find("rolled back", at + 1))
      ++n;
    return n;
  };

  lib.write(
      [&](sqlite3* db) { run_sql(db, testing::LibraryStorage::slow_update_trigger(loose_track)); });
  clock->freeze_after(100);
  ::testing::internal::CaptureStderr();
  auto grouped = group_cover_albums(lib.storage());
  EXPECT_EQ(rollbacks(::testing::internal::GetCapturedStderr()), 1u);
  ASSERT_TRUE(grouped.ok());
  EXPECT_EQ(*grouped, (CoverAlbumReport{1, 0}));
  EXPECT_NE(lib.read<std::optional<int64_t>>([&](sqlite3* db) {
    return query_int(db, "SELECT work_id FROM media_item WHERE id=" + s(loose_track));
  }),
            std::nullopt);

  lib.write([&](sqlite3* db) {
    run_sql(db, "DROP TRIGGER slow_update");
    run_sql(db, testing::LibraryStorage::slow_update_trigger(album_track));
  });
  clock->freeze_after(100);
  ::testing::internal::CaptureStderr();
  auto renumbered = renumber_local_albums(lib.storage());
  EXPECT_EQ(rollbacks(::testing::internal::GetCapturedStderr()), 1u);
  ASSERT_TRUE(renumbered.ok());
  EXPECT_EQ(renumbered->skipped, 0u);
  EXPECT_EQ(lib.read<std::optional<int64_t>>([&](sqlite3* db) {
    return query_int(db, "SELECT track_number FROM media_item WHERE id=" + s(album_track));
  }),
            1);
}

}  // namespace
}  // namespace corvale::catalog
