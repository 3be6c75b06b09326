/*
 * Pins down when pack verification hashes a file and when it takes the file's entry in
 * `verified.json` instead. run() passes a digest callback that counts its calls, so reads_ shows
 * how many files missed the cache. Many tests run once to fill the cache, change a file or the
 * pack record, set reads_ back to zero and run again. They then compare the count and the exact
 * bytes of the cache. File times are set by hand because a hit depends on them.
 */
#include "translation/engine/pack_verify.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "inference/engine/file_digest.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "translation/engine/verified_cache.h"

namespace corvale::translation {
namespace {

using corvale::testing::read_file;
using corvale::testing::write_file;

constexpr char kAbc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr char kEmpty[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

constexpr int64_t kT1 = 1'700'000'000;
constexpr int64_t kT2 = 1'700'000'100;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class PackVerify : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.pack_dir = dir_.path();
    // The order counts: the model comes before the licence in the pack record, so a model that
    // fails leaves the licence unread, and cache entries are expected in this same order.
    add_file("model.gguf", "abc", kAbc, kT1);
    add_file("LICENSE.txt", "", kEmpty, kT1);
  }

  void add_file(const std::string& name, const std::string& content, const std::string& sha256,
                int64_t mtime_s) {
    write_file(dir_ / name, content);
    // Must follow the write, which sets the time to now. The 5 ns show up in the cached time, so a
    // cache that kept whole seconds would not match.
    set_mtime(name, mtime_s, 5);
    config_.spec.files.push_back({name, "https://hub.test/" + name, content.size(), sha256, {}});
  }

  void set_mtime(const std::string& name, int64_t seconds, long nanos = 0) {
    const struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / name).c_str(), times, 0), 0) << name;
  }

  Result<void, records::InferenceError> run() {
    return verify_pack_files(config_, [this](std::string_view path, std::string_view expected,
                                             uint64_t bytes) {
      ++reads_;
      auto r = inference::verify_file_sha256_of_size(path, expected, bytes);
      // Runs after the digest is known but before verify_pack_files gets the result, which lets a
      // test change a file within the hashing step.
      if (during_read_) during_read_(std::string(path));
      return r;
    });
  }

  std::string cache() const { return read_file(dir_ / "verified.json"); }

  // Builds an entry byte for byte as the cache is written: fixed key order, no white space. With
  // kT1 and 5 ns the time is 1'700'000'000 * 1'000'000'000 + 5 = 1700000000000000005, which fits
  // in int64_t.
  static std::string entry(const std::string& name, const std::string& sha, uint64_t bytes,
                           int64_t seconds, long nanos = 5) {
    return R"({"name":")" + name + R"(","sha256":")" + sha + R"(","bytes":)" +
           std::to_string(bytes) + R"(,"mtime_ns":)" +
           std::to_string(seconds * 1'000'000'000 + nanos) + "}";
  }
  std::string both_entries() const {
    return "[" + entry("model.gguf", kAbc, 3, kT1) + "," + entry("LICENSE.txt", kEmpty, 0, kT1) +
           "]";
  }

  corvale::testing::TempDir dir_;
  records::EngineConfig config_;
  int reads_ = 0;
  std::function<void(const std::string&)> during_read_;
};

TEST_F(PackVerify, SecondRunReadsNothingAndLeavesTheCacheAlone) {
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(reads_, 2);
  EXPECT_EQ(cache(), both_entries());
  EXPECT_FALSE(corvale::testing::present(dir_ / "verified.json.partial"));

  // An old time as a marker: a rewrite, even with equal bytes, would move it to the present.
  set_mtime("verified.json", 1000);
  reads_ = 0;
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(reads_, 0);
  EXPECT_EQ(cache(), both_entries());
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "verified.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000);
}

TEST_F(PackVerify, AFileWithANewTimeIsHashedAgainAndItsEntryReplaced) {
  ASSERT_TRUE(run().ok());
  // One later and one earlier time: a file is hashed again when its time differs, not just when it
  // is newer.
  for (int64_t t : {kT2, kT1 - 100}) {
    write_file(dir_ / "model.gguf", "abc");  // another file of the same size
    set_mtime("model.gguf", t, 5);
    reads_ = 0;
    ASSERT_TRUE(run().ok());
    EXPECT_EQ(reads_, 1);
    EXPECT_EQ(cache(), "[" + entry("model.gguf", kAbc, 3, t) + "," +
                           entry("LICENSE.txt", kEmpty, 0, kT1) + "]");
  }
}

// A hit is decided by name, expected digest, size and time, without looking at the content. "xyz"
// is three bytes like "abc" and gets the old time back, so the old entry still fits.
TEST_F(PackVerify, AChangeKeepingSizeAndTimePassesFromTheCache) {
  ASSERT_TRUE(run().ok());
  write_file(dir_ / "model.gguf", "xyz");
  set_mtime("model.gguf", kT1, 5);
  reads_ = 0;
  EXPECT_TRUE(run().ok());
  EXPECT_EQ(reads_, 0);
}

TEST_F(PackVerify, DigestsAreCachedInLowerCaseAndComparedSo) {
  config_.spec.files[0].sha256 = upper(kAbc);
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(cache(), both_entries());
  reads_ = 0;
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(reads_, 0);

  // Another expected digest for the same name no longer hits the entry.
  config_.spec.files[0].sha256 = std::string(64, '0');
  auto r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(records::inference_error_code(r.error()), "model_integrity");
  EXPECT_EQ(cache(), both_entries());
}

TEST_F(PackVerify, FailuresStopAtTheFirstBadFileAndKeepTheCache) {
  ASSERT_TRUE(run().ok());
  const std::string model = dir_ / "model.gguf";
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"another size", [&] { write_file(model, "abcd"); }, "model_integrity",
       "model pack integrity mismatch: " + model},
      {"missing", [&] { std::filesystem::remove(model); }, "model_missing",
       "model pack unavailable: " + model + ": No such file or directory"},
      {"only the download", [&] { std::filesystem::rename(model, model + ".partial"); },
       "model_missing", "model pack unavailable: " + model + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    c.arrange();
    reads_ = 0;
    auto r = run();
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(records::inference_error_code(r.error()), c.code) << c.what;
    EXPECT_EQ(records::to_string(r.error()), c.message) << c.what;
    EXPECT_EQ(reads_, 1) << c.what;  // the licence file is not examined
    EXPECT_EQ(cache(), both_entries()) << c.what;
    // Puts the pack back for the next case: the rename leaves a ".partial" behind, and the model
    // needs its old bytes and old time to fit its entry again.
    std::filesystem::remove(model + ".partial");
    write_file(model, "abc");
    set_mtime("model.gguf", kT1, 5);
  }
}

TEST_F(PackVerify, AnUnusableCacheMakesEveryFileHashedAndIsRewritten) {
  const std::string good = both_entries();
  // In order: one byte over the size limit, an object in place of the array, no time, a repeated
  // key, a size given as a string, a negative time, arrays in place of objects, text after the
  // array, no JSON. The first is otherwise valid, so its length alone rules it out.
  const std::vector<std::string> caches = {
      good + std::string(kVerifiedCacheMaxBytes + 1 - good.size(), ' '),
      R"({"name":"model.gguf"})",
      "[" +
          entry("model.gguf", kAbc, 3, kT1)
              .substr(0, entry("model.gguf", kAbc, 3, kT1).find(R"(,"mtime_ns")")) +
          "}]",
      R"([{"name":"model.gguf","name":"model.gguf","sha256":")" + std::string(kAbc) +
          R"(","bytes":3,"mtime_ns":1700000000000000005}])",
      R"([{"name":"model.gguf","sha256":")" + std::string(kAbc) +
          R"(","bytes":"3","mtime_ns":1700000000000000005}])",
      R"([{"name":"model.gguf","sha256":")" + std::string(kAbc) + R"(","bytes":3,"mtime_ns":-1}])",
      R"([["model.gguf",")" + std::string(kAbc) + R"(",3,1700000000000000005]])",
      good + " x",
      "not json",
  };
  for (const std::string& bad : caches) {
    write_file(dir_ / "verified.json", bad);
    reads_ = 0;
    ASSERT_TRUE(run().ok()) << bad.substr(0, 80);
    // In `good + " x"` both entries are fine by themselves, yet both files are hashed: the cache
    // is taken as a whole or not at all.
    EXPECT_EQ(reads_, 2) << bad.substr(0, 80);
    EXPECT_EQ(cache(), good) << bad.substr(0, 80);
  }

  // At the size limit, white space after the array is fine.
  write_file(dir_ / "verified.json", good + std::string(kVerifiedCacheMaxBytes - good.size(), ' '));
  reads_ = 0;
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(reads_, 0);
}

TEST_F(PackVerify, ExtraKeysAreUsedAndDroppedAtTheNextRewrite) {
  const std::string with_extras =
      R"([{"mtime_ns":1700000000000000005,"extra":[1,{"a":2}],"bytes":3,"sha256":")" +
      std::string(kAbc) + R"(","name":"model.gguf"},)" + entry("LICENSE.txt", kEmpty, 0, kT1) + "]";
  write_file(dir_ / "verified.json", with_extras);
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(reads_, 0);
  EXPECT_EQ(cache(), with_extras);

  set_mtime("LICENSE.txt", kT2, 5);
  ASSERT_TRUE(run().ok());
  // reads_ was still zero, so this one read is the licence. The model entry is carried over
  // without hashing, but written in the standard form.
  EXPECT_EQ(reads_, 1);
  EXPECT_EQ(cache(), "[" + entry("model.gguf", kAbc, 3, kT1) + "," +
                         entry("LICENSE.txt", kEmpty, 0, kT2) + "]");
}

TEST_F(PackVerify, APackWithoutFilesEmptiesTheCache) {
  ASSERT_TRUE(run().ok());
  config_.spec.files.clear();
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(cache(), "[]");
}

TEST_F(PackVerify, FilesWithoutAUsableTimeAreHashedEveryTimeAndNeverCached) {
  set_mtime("model.gguf", -100);
  for (int round = 0; round < 2; ++round) {
    reads_ = 0;
    ASSERT_TRUE(run().ok());
    // Round 0 hashes both files (2 - 0); round 1 finds the licence cached and hashes just the
    // model (2 - 1), whose time before 1970 is negative in nanoseconds.
    EXPECT_EQ(reads_, 2 - round);
    EXPECT_EQ(cache(), "[" + entry("LICENSE.txt", kEmpty, 0, kT1) + "]");
  }
}

TEST_F(PackVerify, AFileChangedWhileHashedPassesWithoutAnEntry) {
  during_read_ = [this](const std::string& path) {
    // The digest matched, so the file passes, but its time moved from kT1 to kT2 during the step,
    // so no entry may tie the digest to either time.
    if (path.ends_with("model.gguf")) set_mtime("model.gguf", kT2);
  };
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(cache(), "[" + entry("LICENSE.txt", kEmpty, 0, kT1) + "]");
}

TEST_F(PackVerify, AFailedCacheWriteIsIgnoredAndLeavesNoTemporaryFile) {
  // A folder under the cache's name cannot be replaced by a file, so the write fails while both
  // digests match.
  std::filesystem::create_directory(dir_ / "verified.json");
  ASSERT_TRUE(run().ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "verified.json"));
  EXPECT_FALSE(corvale::testing::present(dir_ / "verified.json.partial"));
}

}  // namespace
}  // namespace corvale::translation
