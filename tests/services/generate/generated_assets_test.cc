// The lookup of generated files, the generate queue's status and the sweep of
// orphaned generated assets, over a test catalogue and a real cache folder.
#include "services/generate/generated_assets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "generate_fixture.h"
#include "support/await_task.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::services {
namespace {

namespace fs = std::filesystem;
using corvale::testing::present;
using corvale::testing::sql_text;
using corvale::testing::write_file;
using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::system_clock;

// The sweep's "now": every file's age is set relative to it.
const system_clock::time_point kNow = system_clock::time_point(seconds(1'800'000'000));

// Sets the modification time of `path` (links followed) to `age` before kNow.
void age_file(const fs::path& path, system_clock::duration age) {
  // A negative age lands after kNow, which is how a file dated in the future is made. An age of 60
  // minutes gives 1,799,996,400 seconds and 0 nanoseconds.
  const auto at =
      std::chrono::duration_cast<std::chrono::nanoseconds>((kNow - age).time_since_epoch());
  struct timespec times[2];
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  for (auto& t : times) {
    t.tv_sec = static_cast<time_t>(at.count() / 1'000'000'000);
    t.tv_nsec = static_cast<long>(at.count() % 1'000'000'000);
  }
  // The ASSERT only leaves this helper, so a caller runs on after a failure here and the test is
  // marked as failed.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Each of the three calls under test is flattened to one string, so a value, an absence and an
// error can all be compared in a single expectation. Rows come from the catalogue base, files from
// add_asset and put, and ages are measured against kNow rather than the real clock.
class GeneratedAssetsTest : public jobs::testing::GenerateCatalogue {
 protected:
  fs::path cache() const { return fs::path(cache_.path()); }

  // A generated_asset row; its file, aged an hour, when `with_file`.
  std::string add_asset(int64_t file, int64_t revision, const std::string& kind,
                        const std::string& recipe = "v1", bool with_file = true, int64_t ref_id = 0,
                        const std::string& meta = "{}") {
    // File 7 at revision 1 with kind cover and the defaults gets "generated/cover-7-1-v1.0". All
    // five values are in the key, so assets that differ in any of them never share a file.
    const std::string key = "generated/" + kind + "-" + std::to_string(file) + "-" +
                            std::to_string(revision) + "-" + recipe + "." + std::to_string(ref_id);
    // created_ms is 0 in each row, so two assets of one file cannot be told apart by their
    // creation time, only by their id.
    exec(
        "INSERT INTO generated_asset(file_id,file_revision,kind,recipe_version,ref_id,cache_key,"
        "byte_size,meta_json,created_ms) VALUES(" +
        std::to_string(file) + "," + std::to_string(revision) + "," + sql_text(kind) + "," +
        sql_text(recipe) + "," + std::to_string(ref_id) + "," + sql_text(key) + ",1," +
        sql_text(meta) + ",0)");
    // An hour is well past the age at which the sweep removes files, so a file that survives is
    // kept because of its row and not because it is young.
    if (with_file) put(key, minutes(60));
    return key;
  }
  // A file at `relative` below the cache folder, `age` old.
  void put(const std::string& relative, system_clock::duration age) {
    // Writing sets the modification time to the real present, so the ageing has to come second.
    write_file((cache() / relative).string(), "x");
    age_file(cache() / relative, age);
  }
  bool has(const std::string& relative) const { return present((cache() / relative).string()); }

  // Gives "error ..." for a failed read, "none" for a lookup without a result, and otherwise the
  // path below the cache, a space and the meta JSON.
  std::string lookup(int64_t media, const std::string& kind, int64_t ref_id = 0) {
    auto r =
        corvale::testing::await_on_runtime(generated_path(storage(), cache(), kind, media, ref_id));
    if (!r) return "error " + storage::to_string(r.error());
    if (!*r) return "none";
    // The relative path is worked out from the text alone, without resolving links, so an asset
    // that is a link to an outside file still shows as its own key.
    return (*r)->path.lexically_relative(cache()).string() + " " + (*r)->meta_json;
  }

  // The fields come out in the order queued, running, pending, done, failed, uncovered, last
  // error. Two failed jobs with code "e" and one uncovered file read "0 0 0 0 2 1 e"; an absent
  // error is spelled "null".
  std::string status(int64_t now_ms = 1'000) {
    auto r = corvale::testing::await_on_runtime(generate_status(storage(), now_ms));
    if (!r) return "error " + storage::to_string(r.error());
    const GenerateStatus& s = *r;
    return std::to_string(s.queued) + " " + std::to_string(s.running) + " " +
           std::to_string(s.pending) + " " + std::to_string(s.done) + " " +
           std::to_string(s.failed) + " " + std::to_string(s.uncovered) + " " +
           s.last_error.value_or("null");
  }

  // The number counts removed files, not deleted rows: an orphan row whose file is already gone
  // adds nothing to it.
  std::string sweep() {
    auto r = corvale::testing::await_on_runtime(sweep_orphans(storage(), cache(), kNow));
    if (!r) return "error " + storage::to_string(r.error());
    return std::to_string(*r);
  }
  int64_t assets() { return query("SELECT count(*) FROM generated_asset"); }
  // The counter belongs to the engine and already includes the fixture's own writes, so only a
  // difference between two readings means anything.
  uint64_t commits() { return storage().engine().commits->load(); }

  corvale::testing::TempDir cache_;
  // Holds link targets, apart from the cache, so a test can tell removing a link from removing
  // what it points to.
  corvale::testing::TempDir outside_;
};

// Each situation gets its own file and medium, so no case can be answered by an asset that was set
// up for another.
TEST_F(GeneratedAssetsTest, LookupFindsTheNewestAssetOfThePrimaryFileAtItsRevision) {
  struct Case {
    const char* what;
    int64_t media;
    std::string kind;
    int64_t ref_id;
    std::string answer;
  };
  // Rescanned to revision 2: the rows of revision 1 stay but are not found.
  const int64_t moved = add_file_of("video");
  add_asset(moved, 1, "sprite_jpg");
  set_revision(moved, 2);
  // The row is there, its file is not.
  const int64_t deleted = add_file_of("video");
  add_asset(deleted, 1, "sprite_jpg", "v1", false);
  // Two recipes of one revision: the larger id.
  const int64_t two = add_file_of("video");
  // The older row has the recipe that sorts higher and the newer row the one that sorts lower.
  // Picking by recipe text would therefore give {"a":1}, while picking by id gives {"b":2}.
  add_asset(two, 1, "sprite_jpg", "v2", true, 0, R"({"a":1})");
  const std::string newer = add_asset(two, 1, "sprite_jpg", "v1", true, 0, R"({"b":2})");
  // Assets only of a file that is not the medium's primary one.
  const int64_t secondary = add_secondary_file(add_media({.kind = "video"}));
  add_asset(secondary, 1, "sprite_jpg");
  // Marked missing at an unchanged revision: still found.
  const int64_t missing = add_file_of("video");
  const std::string of_missing = add_asset(missing, 1, "sprite_vtt");
  exec("UPDATE file_entry SET state='missing' WHERE id=" + std::to_string(missing));
  // The key names a folder.
  const int64_t folder = add_file_of("video");
  // The row is added without a file so that its path stays free for the folder; something then
  // exists at the key, but it is not a regular file.
  const std::string folder_key = add_asset(folder, 1, "cover", "v1", false);
  fs::create_directories(cache() / folder_key);
  // The key names a link to a regular file outside the cache: links are followed.
  const int64_t linked = add_file_of("video");
  const std::string link_key = add_asset(linked, 1, "cover", "v1", false);
  // create_symlink does not make parent folders, and create_directories does no harm if the folder
  // is already there.
  fs::create_directories(cache() / "generated");
  write_file((fs::path(outside_.path()) / "cover.jpg").string(), "x");
  fs::create_symlink(fs::path(outside_.path()) / "cover.jpg", cache() / link_key);
  // Another reference id.
  const int64_t ref = add_file_of("video");
  // The reference id has to match exactly: asking for 0 must not fall back to this asset of
  // reference 3.
  const std::string ref_key = add_asset(ref, 1, "cover", "v1", true, 3);

  const Case cases[] = {
      {"rescanned to a new revision", media_of(moved), "sprite_jpg", 0, "none"},
      {"file deleted", media_of(deleted), "sprite_jpg", 0, "none"},
      {"two recipes", media_of(two), "sprite_jpg", 0, newer + " {\"b\":2}"},
      {"another kind", media_of(two), "sprite_vtt", 0, "none"},
      {"no primary file", media_of(secondary), "sprite_jpg", 0, "none"},
      {"file marked missing", media_of(missing), "sprite_vtt", 0, of_missing + " {}"},
      {"a folder", media_of(folder), "cover", 0, "none"},
      {"a link to a file", media_of(linked), "cover", 0, link_key + " {}"},
      {"reference id 0 of an asset of 3", media_of(ref), "cover", 0, "none"},
      {"reference id 3", media_of(ref), "cover", 3, ref_key + " {}"},
      {"no such media item", 9999, "sprite_jpg", 0, "none"},
  };
  // The cases only read the one catalogue built above, so the label is what identifies a failing
  // one.
  for (const Case& c : cases) {
    EXPECT_EQ(lookup(c.media, c.kind, c.ref_id), c.answer) << c.what;
  }
}

TEST_F(GeneratedAssetsTest, StatusCountsJobsOfPresentFilesAtTheirRevision) {
  // Has to run before any file is added, because a single video without a finished job already
  // raises the uncovered count to 1.
  EXPECT_EQ(status(), "0 0 0 0 0 0 null") << "an empty catalogue";

  // Every case starts from these files and no job. The video is present at
  // revision 2, so without a done job of revision 2 it is uncovered.
  const int64_t video = add_file_of("video", 2);
  const int64_t image = add_file_of("image");
  // The missing video and the audio file are there to be left out: with no jobs the uncovered
  // count is 1, for the present video alone. The image does not add to it either.
  const int64_t gone = add_file_of("video");
  exec("UPDATE file_entry SET state='missing' WHERE id=" + std::to_string(gone));
  add_file_of("audio");
  // The defaults fit the image, which is at revision 1; a job for the video has to name revision 2
  // to count as current.
  struct Job {
    int64_t file;
    std::string state;
    int64_t revision = 1;
    int64_t next_attempt_ms = 0;
    std::optional<std::string> error_code{};
  };
  struct Case {
    const char* what;
    std::vector<Job> jobs;
    std::string status;  // queued running pending done failed uncovered last_error
  };
  // Pending covers only video jobs that are running or already due. At clock 1,000 a queued job
  // due at 1,000 counts and one due at 5,000 does not, while a running one counts whatever its due
  // time. Blocked jobs are added to the failed ones, and a failed video stays uncovered.
  const Case cases[] = {
      {"no jobs", {}, "0 0 0 0 0 1 null"},
      {"a queued video job due later", {{video, "queued", 2, 5'000}}, "1 0 0 0 0 1 null"},
      {"a queued video job due now", {{video, "queued", 2, 1'000}}, "1 0 1 0 0 1 null"},
      {"a queued image job", {{image, "queued"}}, "1 0 0 0 0 1 null"},
      {"a running image job", {{image, "running"}}, "0 1 0 0 0 1 null"},
      {"a running video job due later", {{video, "running", 2, 5'000}}, "0 1 1 0 0 1 null"},
      {"failed and blocked", {{video, "failed", 2, 0, "e"}, {image, "blocked"}}, "0 0 0 0 2 1 e"},
      {"paused and cancelled", {{video, "paused", 2}, {image, "cancelled"}}, "0 0 0 0 0 1 null"},
      {"done at the current revision", {{video, "done", 2}, {image, "done"}}, "0 0 0 2 0 0 null"},
      {"done only at an older revision", {{video, "done", 1}}, "0 0 0 0 0 1 null"},
      {"jobs of a missing file or an old revision still give the error",
       {{gone, "queued"}, {video, "running", 1}, {gone, "failed", 1, 0, "lost"}},
       "0 0 0 0 0 1 lost"},
      {"the newest failed job has no code",
       {{video, "failed", 2, 0, "old"}, {image, "failed"}},
       "0 0 0 0 2 1 null"},
  };
  for (const Case& c : cases) {
    // Only the jobs are cleared; the files stay, so each case starts from the same catalogue.
    exec("DELETE FROM job");
    // Jobs are inserted in list order, which decides the newest failure. In the last case the
    // image's failure without a code comes second, so the answer is "null" and not the earlier
    // "old".
    for (const Job& j : c.jobs) {
      // A payload without a digest keys each job apart.
      jobs::testing::GenerateJobSpec spec{.state = j.state,
                                          .payload = R"({"options":{"sprites":false}})",
                                          .revision = j.revision,
                                          .next_attempt_ms = j.next_attempt_ms,
                                          .error_code = j.error_code};
      // A running job gets an owner and a lease that ends far beyond the clock value of 1,000, so
      // none of these cases is about an expired lease.
      if (j.state == "running") {
        spec.owner = "generate:1";
        spec.lease_until_ms = 9'000'000'000'000;
      }
      add_generate_job(j.file, spec);
    }
    EXPECT_EQ(status(1'000), c.status) << c.what;
  }
}

TEST_F(GeneratedAssetsTest, SweepWithNothingToDoStillRunsTheEmptyDelete) {
  const uint64_t before = commits();
  EXPECT_EQ(sweep(), "0");
  // One commit is made although there is no row to delete and the "generated" folder does not
  // exist yet.
  EXPECT_EQ(commits(), before + 1);
  fs::create_directories(cache() / "generated");
  // The folder now exists but is empty, which has to give the same answer as no folder at all.
  EXPECT_EQ(sweep(), "0");
}

TEST_F(GeneratedAssetsTest, SweepDeletesOrphanRowsAndRemovesUnnamedOldFilesOnly) {
  const int64_t rescanned = add_file_of("video");
  const std::string old_revision = add_asset(rescanned, 1, "sprite_jpg");
  // Raising the revision after the row was added is what makes the asset an orphan: the row says
  // 1, the file says 2.
  set_revision(rescanned, 2);
  const int64_t missing = add_file_of("video");
  const std::string of_missing = add_asset(missing, 1, "sprite_jpg");
  // A file marked missing is treated differently from the lookup, which still finds its asset; for
  // the sweep the row is an orphan.
  exec("UPDATE file_entry SET state='missing' WHERE id=" + std::to_string(missing));
  const int64_t kept = add_file_of("video");
  const std::string named = add_asset(kept, 1, "sprite_jpg");

  struct Entry {
    std::string path;  // below the cache folder
    system_clock::duration age;
    bool stays;
  };
  // The age limit is 10 minutes and inclusive: the stray of exactly 10 goes, the files of 9 stay,
  // and one dated 5 minutes ahead of kNow stays too. Being old is not enough outside the
  // "generated" folder itself or in a folder below it, nor for a name with the byte 0xff. A kept
  // key does not protect the same name with ".partial" added.
  const Entry entries[] = {
      {named + ".partial", minutes(30), false},
      {"generated/0123.partial", minutes(9), true},
      {"generated/stray.jpg", minutes(10), false},
      {"generated/young.jpg", minutes(9), true},
      {"generated/dated-later.jpg", -minutes(5), true},
      {"generated/sub/inside.jpg", minutes(60), true},
      {"thumb-1-1-v1.jpg", minutes(60), true},
      {"video-playback/copy.mp4", minutes(60), true},
      {"generated\xff.jpg", minutes(60), true},
      {"generated/\xff.jpg", minutes(60), true},
  };
  for (const Entry& e : entries) put(e.path, e.age);
  // A link to a file outside goes; its target stays. A link to a folder is
  // not a regular file.
  write_file((fs::path(outside_.path()) / "target.jpg").string(), "keep");
  // The link's own time is never set. Its target is an hour old, so the age read through the link
  // is past the limit.
  age_file(fs::path(outside_.path()) / "target.jpg", minutes(60));
  fs::create_symlink(fs::path(outside_.path()) / "target.jpg", cache() / "generated/out.jpg");
  fs::create_symlink(fs::path(outside_.path()), cache() / "generated/out-folder");

  EXPECT_EQ(sweep(), "5");  // two orphans' files, the old partial, the stray, the link
  // texts joins its values with commas, so equality with one key also proves that a single row is
  // left.
  EXPECT_EQ(texts("SELECT cache_key AS v FROM generated_asset"), named);
  EXPECT_FALSE(has(old_revision));
  EXPECT_FALSE(has(of_missing));
  EXPECT_TRUE(has(named));
  for (const Entry& e : entries) EXPECT_EQ(has(e.path), e.stays) << e.path;
  EXPECT_FALSE(has("generated/out.jpg"));
  // Reading the content back shows that the link itself was removed, without touching the file
  // behind it.
  EXPECT_EQ(corvale::testing::read_file((fs::path(outside_.path()) / "target.jpg").string()),
            "keep");
  EXPECT_TRUE(has("generated/out-folder"));
  EXPECT_TRUE(fs::exists(fs::path(outside_.path())));

  EXPECT_EQ(sweep(), "0") << "a second sweep finds nothing more";
}

// The batch limit applies to rows, and the files follow from it: a file goes only once no
// remaining row names it.
TEST_F(GeneratedAssetsTest, SweepDeletesAtMostFiveThousandOrphansAtATime) {
  const int64_t media = add_media({.kind = "video"});
  // One recursive statement makes 6,000 files with distinct paths f1 to f6000. All are in state
  // missing, so each asset added for them is an orphan, and the shared display name 'f' lets the
  // next statement select them.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<6000) "
      "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
      "mtime_ns,revision,state,is_primary) SELECT " +
      std::to_string(media) + "," + std::to_string(root_) +
      ",CAST('f'||i AS BLOB),CAST('f'||i AS BLOB),'f',1,1,1,'missing',0 FROM n");
  // The key is built from the file id, so id 12 gets "generated/s12.jpg" and no two rows share a
  // file.
  exec(
      "INSERT INTO generated_asset(file_id,file_revision,kind,recipe_version,cache_key,byte_size,"
      "created_ms) SELECT id,1,'sprite_jpg','v1','generated/s'||id||'.jpg',1,0 FROM file_entry "
      "WHERE display_name='f'");
  // The lambda runs once, and the loop keeps the vector it returns alive until the last key is
  // done.
  for (const std::string& key : [&] {
         std::vector<std::string> keys;
         const std::string all = texts("SELECT cache_key AS v FROM generated_asset");
         for (size_t at = 0; at < all.size();) {
           // With no comma left, find gives npos and min turns that into the end of the text. For
           // "a,b" the first round takes "a" and moves to 2; the second takes "b" and moves to 4,
           // past the size of 3, which ends the loop.
           const size_t comma = std::min(all.find(',', at), all.size());
           keys.push_back(all.substr(at, comma - at));
           at = comma + 1;
         }
         return keys;
       }()) {
    put(key, minutes(60));
  }
  // All 6,000 files are old enough, but 1,000 are still named by the rows left over, so this sweep
  // must not remove them.
  EXPECT_EQ(sweep(), "5000");
  EXPECT_EQ(assets(), 1000);
  EXPECT_EQ(sweep(), "1000");
  EXPECT_EQ(assets(), 0);
  // The folder itself outlives its files.
  EXPECT_TRUE(fs::is_empty(cache() / "generated"));
}

TEST_F(GeneratedAssetsTest, SweepWithoutAWalkableFolderStillDeletesTheRows) {
  const int64_t file = add_file_of("video");
  add_asset(file, 1, "sprite_jpg", "v1", false);
  set_revision(file, 2);
  // The row goes although there is no folder to walk, and the answer is 0 because no file was
  // removed.
  EXPECT_EQ(sweep(), "0");
  EXPECT_EQ(assets(), 0);

  // A "generated" that is a link to another folder is not walked.
  write_file((fs::path(outside_.path()) / "stray.jpg").string(), "x");
  // Made old enough to be removed, so that only the link in the folder's place can be what keeps
  // it.
  age_file(fs::path(outside_.path()) / "stray.jpg", minutes(60));
  // Works only because nothing has created "generated" in this test so far; the asset above was
  // added without its file.
  fs::create_symlink(fs::path(outside_.path()), cache() / "generated");
  EXPECT_EQ(sweep(), "0");
  EXPECT_TRUE(present((fs::path(outside_.path()) / "stray.jpg").string()));
}

TEST_F(GeneratedAssetsTest, AFailedReadAnswersTheErrorAndRemovesNothing) {
  // By its age this file would go in a normal sweep, so finding it afterwards shows that the
  // failed read stopped the sweep before any removal.
  put("generated/stray.jpg", minutes(60));
  exec("DROP TABLE generated_asset");
  const std::string swept = sweep();
  EXPECT_TRUE(swept.starts_with("error SQLite: no such table: generated_asset")) << swept;
  EXPECT_TRUE(has("generated/stray.jpg"));
  const std::string looked = lookup(1, "sprite_jpg");
  EXPECT_TRUE(looked.starts_with("error SQLite: no such table")) << looked;
  // Dropped separately and last, so that the status error names the job table and the two errors
  // before it come from the asset table.
  exec("DROP TABLE job");
  const std::string counted = status();
  EXPECT_TRUE(counted.starts_with("error SQLite: no such table: job")) << counted;
}

// Calls the folder step directly, without a catalogue. An empty key set protects nothing, so age
// alone decides, and 11 minutes is just past the limit.
TEST(SweepGeneratedFolder, WithNoKeysRemovesEveryOldFile) {
  corvale::testing::TempDir cache;
  for (const char* name : {"a.jpg", "b.vtt", "c.partial"}) {
    write_file((fs::path(cache.path()) / "generated" / name).string(), "x");
    age_file(fs::path(cache.path()) / "generated" / name, minutes(11));
  }
  EXPECT_EQ(sweep_generated_folder(fs::path(cache.path()), {}, kNow), 3u);
  EXPECT_TRUE(fs::is_empty(fs::path(cache.path()) / "generated"));
}

}  // namespace
}  // namespace corvale::services
