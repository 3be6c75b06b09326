// analysis_failures and transcript_progress: their answers through the
// dispatcher, the failed-job selection case by case, the list's cap and
// order, and the progress counts with and without a digest.
#include <gtest/gtest.h>

#include <vector>

#include "analysis_test_support.h"
#include "jobs/media_queue/analysis_failures.h"
#include "jobs/media_queue/transcript_progress.h"

namespace corvale::commands {
using jobs::analysis_failures_db;
using jobs::AnalysisFailures;
using jobs::FailedFile;
using jobs::transcript_progress_db;
using jobs::TranscriptProgress;

namespace {

using testing::AnalysisFixture;
using testing::kDigestA;
using testing::kDigestB;

// Builds small catalogues of files and jobs through AnalysisFixture, then reads them back through
// the dispatcher or straight from the read pool. Job order matters throughout, since a later
// insert counts as the newer job. The digest held by the fixture is the other input: the same jobs
// give different answers before and after it is replaced. The two helpers record a failed read and
// return counts of -1, so the caller's comparison fails too instead of reading a missing value.
AnalysisFailures failures(AnalysisFixture& f) {
  auto r = analysis_failures_db(f.storage.read_pool(), f.digest->current());
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : storage::to_string(r.error()));
  return r.ok() ? *r : AnalysisFailures{-1, {}};
}

TranscriptProgress progress(AnalysisFixture& f) {
  auto r = transcript_progress_db(f.storage.read_pool(), f.digest->current());
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : storage::to_string(r.error()));
  return r.ok() ? *r : TranscriptProgress{-1, -1, -1, -1};
}

// The progress counts are asked for twice because the read takes a different path once a digest is
// loaded; an empty catalogue must give zeros on both.
TEST(AnalysisReads, EmptyCatalogueAnswersThroughTheDispatcher) {
  AnalysisFixture f;
  EXPECT_EQ(f.call("analysis_failures"), "ok {\"count\":0,\"files\":[]}");
  EXPECT_EQ(f.call("transcript_progress"), "ok {\"total\":0,\"done\":0,\"waiting\":0,\"redo\":0}");
  f.digest->replace(kDigestA);
  EXPECT_EQ(f.call("transcript_progress"), "ok {\"total\":0,\"done\":0,\"waiting\":0,\"redo\":0}");
}

TEST(AnalysisReads, AClosedCatalogueIsAStorageError) {
  AnalysisFixture f;
  storage::close_storage(f.storage);
  // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
  // rest of the message open.
  for (const char* name : {"analysis_failures", "transcript_progress"})
    EXPECT_EQ(f.call(name).rfind("err STORAGE_ERROR: ", 0), 0u) << name;
}

// One file per case, each named after it; `reported` lists the names that
// the selection reports with no digest loaded and with digest A loaded.
TEST(FailedJobSelection, WhichFailedJobsCount) {
  AnalysisFixture f;
  struct Case {
    std::string name;
    bool without_digest;
    bool with_digest_a;
  };
  std::vector<Case> cases;
  // Records what is expected and creates the file under the same name, so reported names can be
  // compared with the cases directly. It returns the file id for the jobs that follow.
  auto add = [&](const std::string& name, bool without, bool with,
                 const std::string& state = "present", int64_t revision = 1) {
    cases.push_back({name, without, with});
    return f.file(f.media(), name, state, revision);
  };

  // Without a loaded digest every one of these failures counts. With digest A loaded, a speech
  // failure counts only if its own digest is A, so B and the missing digest drop out; a
  // translation isn't tied to the digest.
  f.speech_job(add("speech A", true, true), "failed", kDigestA);
  f.speech_job(add("speech B", true, false), "failed", kDigestB);
  f.speech_job(add("speech without digest", true, false), "failed", std::nullopt);
  f.translation_job(add("translation", true, true), "failed");
  // A newer job of the same stage hides the failure whatever its state, even when it was
  // cancelled.
  for (const char* later : {"queued", "running", "paused", "blocked", "done", "cancelled"}) {
    const int64_t id = add(std::string("then ") + later, false, false);
    f.speech_job(id, "failed", kDigestA);
    f.speech_job(id, later, kDigestA);
  }
  {
    // Two failures of one file must give one entry; a second one would show up as a repeated name
    // and a count too high.
    const int64_t id = add("failed twice", true, true);
    f.speech_job(id, "failed", kDigestA);
    f.speech_job(id, "failed", kDigestA);
  }
  {
    // A later job of another stage or revision supersedes nothing.
    const int64_t id = add("later of other stage", true, true, "present", 2);
    f.speech_job(id, "failed", kDigestA, 2);
    f.translation_job(id, "queued", 2);
    f.speech_job(id, "queued", kDigestA, 1);
  }
  // The file is at revision 2 and the failure belongs to revision 1, so it says nothing about the
  // present content.
  f.speech_job(add("older revision", false, false, "present", 2), "failed", kDigestA, 1);
  f.speech_job(add("missing file", false, false, "missing"), "failed", kDigestA);
  f.speech_job(add("unreadable file", false, false, "unreadable"), "failed", kDigestA);
  f.job("vision:wd14:", "vision.wd14", add("image tagging", false, false), "failed", "{}");
  // Key and stage must agree.
  f.job("audio:", "translate", add("audio key, translate stage", false, false), "failed", "{}");
  // The payload and stage are those of a real speech job, so only the key prefix can rule this one
  // out.
  f.job("audiox:", "audio", add("other key", false, false), "failed",
        "{\"config_digest\":\"" + kDigestA + "\"}");

  // The pass without a digest has to come first, because the digest stays loaded once it is
  // replaced. Six cases are expected in the first pass and four in the second.
  for (bool with_digest : {false, true}) {
    if (with_digest) f.digest->replace(kDigestA);
    std::vector<std::string> expected, got;
    for (const Case& c : cases)
      if (with_digest ? c.with_digest_a : c.without_digest) expected.push_back(c.name);
    const AnalysisFailures r = failures(f);
    for (const FailedFile& file : r.files) got.push_back(file.name);
    // Both lists are sorted because this test is about which files are chosen, not their order.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << "digest loaded: " << with_digest;
    EXPECT_EQ(r.count, static_cast<int64_t>(expected.size()));
  }
}

TEST(AnalysisFailures, SixtyFilesGiveTheFiftyNewestAndTheFullCount) {
  AnalysisFixture f;
  for (int i = 0; i < 60; ++i) {
    const int64_t file = f.file(f.media(), "f" + std::to_string(i));
    f.speech_job(file, "failed", kDigestA);
  }
  const AnalysisFailures r = failures(f);
  EXPECT_EQ(r.count, 60);
  ASSERT_EQ(r.files.size(), 50u);
  // The last file made comes first: index 0 is f59 and index 49 is f10, while f0 to f9 appear only
  // in the count.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(r.files[i].name, "f" + std::to_string(59 - i));
}

TEST(AnalysisFailures, OneEntryPerFileWithItsNewestStage) {
  AnalysisFixture f;
  // Both files belong to one media item, so grouping by media instead of by file would give a
  // single entry.
  const int64_t media = f.media();
  const int64_t first = f.file(media, "disc1.flac");
  const int64_t second = f.file(media, "disc2.flac");
  f.speech_job(first, "failed", kDigestA);
  f.translation_job(first, "failed");
  f.translation_job(second, "failed");
  // This is the newest failure of all, so disc2 leads with stage audio. The newest failure of
  // disc1 is its translation, which replaces the earlier audio one.
  f.speech_job(second, "failed", kDigestA);
  EXPECT_EQ(json::to_json(failures(f)),
            "{\"count\":2,\"files\":[{\"media_id\":" + std::to_string(media) +
                ",\"name\":\"disc2.flac\",\"stage\":\"audio\"},{\"media_id\":" +
                std::to_string(media) + ",\"name\":\"disc1.flac\",\"stage\":\"translate\"}]}");
}

TEST(TranscriptProgress, WithADigest) {
  AnalysisFixture f;
  f.digest->replace(kDigestA);
  f.file(f.media(), "no job");                                    // total, waiting
  f.speech_job(f.file(f.media(), "failed"), "failed", kDigestA);  // total only
  {
    // Finished under digest B but not under A, so the file waits and also counts as a redo.
    const int64_t id = f.file(f.media("video"), "upgrade");  // waiting, redo
    f.speech_job(id, "done", kDigestB);
    f.speech_job(id, "queued", kDigestA);
  }
  {
    // One finished job under the loaded digest is enough; neither the failure before it nor the
    // cancellation after it takes that away.
    const int64_t id = f.file(f.media(), "done despite failures");  // done
    f.speech_job(id, "failed", kDigestA);
    f.speech_job(id, "done", kDigestA);
    f.speech_job(id, "cancelled", kDigestA);
  }
  f.speech_job(f.file(f.media(), "other digest only"), "failed", kDigestB);              // waiting
  f.speech_job(f.file(f.media(), "older revision", "present", 2), "done", kDigestA, 1);  // waiting
  // Finished work without a digest, like work on an older revision, leaves the file waiting but
  // doesn't make it a redo.
  f.speech_job(f.file(f.media(), "no digest in payload"), "done", std::nullopt);         // waiting
  // Not counted.
  f.speech_job(f.file(f.media("audio", 0), "not wanted"), "done", kDigestA);
  f.file(f.media("image"), "image");
  f.file(f.media(), "missing", "missing");
  // In order total, done, waiting and redo: seven files count, of which one is done and one has
  // only failed, leaving five waiting.
  EXPECT_EQ(progress(f), (TranscriptProgress{7, 1, 5, 1}));
}

TEST(TranscriptProgress, WithoutADigestTheNewestSpeechJobsDigestStandsIn) {
  AnalysisFixture f;
  f.file(f.media(), "no job");                                          // total only
  f.speech_job(f.file(f.media(), "done"), "done", kDigestB);            // done
  f.speech_job(f.file(f.media(), "queued old"), "queued", kDigestB);    // total only
  f.speech_job(f.file(f.media(), "running new"), "running", kDigestA);  // waiting
  f.speech_job(f.file(f.media(), "paused new"), "paused", kDigestA);    // total only
  {
    // A finished job counts here under any digest, so the queued job under A makes this neither
    // waiting nor a redo.
    const int64_t id = f.file(f.media(), "done and queued");  // done
    f.speech_job(id, "done", kDigestB);
    f.speech_job(id, "queued", kDigestA);
  }
  // The newest speech job of the table, on a file that is not counted.
  f.speech_job(f.file(f.media("audio", 0), "not wanted"), "failed", kDigestA);
  f.translation_job(f.file(f.media(), "translation newest"), "queued");  // total only
  EXPECT_EQ(progress(f), (TranscriptProgress{7, 2, 1, 0}));
}

}  // namespace
}  // namespace corvale::commands
