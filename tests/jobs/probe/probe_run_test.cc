/*
 * Follows one probe job from claim to commit: the file's bytes are sniffed, the facts reader is
 * asked, and the result is written to the file, media and job rows. The helpers queue a job, claim
 * it and run it at once, so tests with several files rely on jobs being claimed in the order they
 * were added. A scripted reader supplies the facts and counts its calls, which shows when a run
 * ended before reaching it.
 */
#include "jobs/probe/probe_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "jobs/probe/probe_catalogue.h"
#include "jobs/probe/probe_commit.h"

namespace corvale::jobs::testing {
namespace {

class ProbeRunTest : public ProbeCatalogue {
 protected:
  // Claims the oldest due job by itself, so a job must have been queued before the call. On a
  // storage error it records a failure and returns a default result.
  ProbeRunResult run(const MediaFactsReader& reader) {
    auto ran =
        run_probe_job(storage(), claim(), reader, ProbeRunOptions{std::chrono::milliseconds(1)});
    EXPECT_TRUE(ran.ok()) << storage::to_string(ran.error());
    return ran.ok() ? *ran : ProbeRunResult{};
  }
  std::string kind(int64_t media) {
    return text("SELECT kind FROM media_item WHERE id=" + std::to_string(media));
  }
  int64_t media_revision(int64_t media) {
    return query("SELECT revision FROM media_item WHERE id=" + std::to_string(media));
  }
  std::optional<std::string> job_code(int64_t job) { return row(job).error_code; }

  ScriptedFacts scripted_;
};

// Without arguments for them, the remaining facts stay unset, which lets a test see what the
// commit fills in from elsewhere.
MediaFacts facts_with(std::optional<std::string> container, std::optional<int64_t> duration = {}) {
  MediaFacts f;
  f.container = std::move(container);
  f.duration_ms = duration;
  return f;
}

// The leading ID3 bytes outweigh both the .mp4 name and the reader's answer: the reader says mov,
// but mp3 is stored, with audio/mpeg as the MIME type. The duration of 1000 still comes from the
// reader.
TEST_F(ProbeRunTest, AVideoNameHoldingAnMp3BecomesAudio) {
  ProbeFile track =
      add_probe_file("track.mp4", "video", std::string("ID3\x04") + std::string(20, 'x'));
  const int64_t job = add_scan_job(track.file);
  // A generate job belongs to the old kind, so the change from video to audio must remove it.
  exec("INSERT INTO job(idempotency_key,file_id,input_revision,stage) VALUES('gen'," +
       std::to_string(track.file) + ",1,'generate')");

  EXPECT_EQ(run(scripted_.reader(facts_with("mov", 1000))), (ProbeRunResult{false, false}));
  EXPECT_EQ(kind(track.media), "audio");
  EXPECT_EQ(media_revision(track.media), 2);
  EXPECT_EQ(facts(track.file), (FileFacts{"audio/mpeg", "mp3", 1000}));
  EXPECT_EQ(query("SELECT count(*) FROM job WHERE stage='generate'"), 0);
  JobRow r = row(job);
  EXPECT_EQ(r.state, "done");
  EXPECT_EQ(r.lease_owner, std::nullopt);
  EXPECT_EQ(r.error_code, std::nullopt);
}

TEST_F(ProbeRunTest, AnMp4WithAVideoTrackKeepsItsKind) {
  // The audio handler comes first on purpose: a video track anywhere in the list is enough to keep
  // the kind, and the media revision then stays at 1.
  ProbeFile clip = add_probe_file("clip.mp4", "video", mp4_bytes({"soun", "vide"}));
  add_scan_job(clip.file);
  run(scripted_.reader(facts_with("mp4")));
  EXPECT_EQ(kind(clip.media), "video");
  EXPECT_EQ(media_revision(clip.media), 1);
  EXPECT_EQ(facts(clip.file), (FileFacts{"video/mp4", "mp4", std::nullopt}));
}

TEST_F(ProbeRunTest, StoredFactsStayUnlessTheKindChanges) {
  ProbeFile song = add_probe_file("song.flac", "audio");
  // The stored MIME type differs from the one the name would give, so an overwrite would show. The
  // container was empty and is filled from the reader, while the duration of 7 survives an answer
  // that has none.
  exec("UPDATE file_entry SET mime='audio/x-flac',duration_ms=7 WHERE id=" +
       std::to_string(song.file));
  add_scan_job(song.file);
  run(scripted_.reader(facts_with("flac")));
  EXPECT_EQ(facts(song.file), (FileFacts{"audio/x-flac", "flac", 7}));
}

TEST_F(ProbeRunTest, AChangedOrMissingFileIsCommittedWithItsCode) {
  ProbeFile changed = add_probe_file("changed.mp3", "audio");
  ProbeFile gone = add_probe_file("gone.png", "image");
  const int64_t changed_job = add_scan_job(changed.file);
  const int64_t gone_job = add_scan_job(gone.file);
  // The new text is 10 bytes long while the catalogue recorded 3, so the file no longer matches
  // the row the job was made for.
  corvale::testing::write_file(library() + "/changed.mp3", "longer now");
  std::filesystem::remove(library() + "/gone.png");

  EXPECT_EQ(run(scripted_.reader(facts_with("mp3"))), (ProbeRunResult{false, false}));
  EXPECT_EQ(job_code(changed_job), std::string(kFileChangedCode));
  // The MIME type follows from the name alone and is stored even so; container and duration need
  // the contents and stay empty.
  EXPECT_EQ(facts(changed.file), (FileFacts{"audio/mpeg", std::nullopt, std::nullopt}));

  // A vanished file counts as unreadable, the second flag, whereas a changed one does not. In both
  // cases the reader is not called.
  EXPECT_EQ(run(scripted_.reader(facts_with("png"))), (ProbeRunResult{false, true}));
  EXPECT_EQ(job_code(gone_job), std::string(kProbeUnreadableCode));
  EXPECT_EQ(row(gone_job).state, "done");
  EXPECT_EQ(facts(gone.file), (FileFacts{"image/png", std::nullopt, std::nullopt}));
  EXPECT_EQ(*scripted_.calls, 0);
}

// Sniffing happens apart from the facts reader, so its failure does not undo the change to audio.
// The sniffed MIME type is stored too, but the container stays empty.
TEST_F(ProbeRunTest, AFailingFactsReaderLeavesTheFileUnreadableButSniffed) {
  ProbeFile track = add_probe_file("t.webm", "video", std::string("fLaC") + std::string(20, 'x'));
  const int64_t job = add_scan_job(track.file);
  EXPECT_EQ(run(scripted_.failing("cannot parse")), (ProbeRunResult{false, true}));
  EXPECT_EQ(job_code(job), std::string(kProbeUnreadableCode));
  EXPECT_EQ(kind(track.media), "audio");
  EXPECT_EQ(facts(track.file), (FileFacts{"audio/flac", std::nullopt, std::nullopt}));
}

// No MIME type can be derived from either name: aac is not in the extension table, and .mp4 is a
// bare name without an extension. The second file therefore stays a video in spite of its ID3
// bytes.
TEST_F(ProbeRunTest, NamesWithoutAMimeAreNotGivenOne) {
  ProbeFile aac = add_probe_file("a.aac", "audio", std::string("\xFF\xF1") + std::string(20, 'x'));
  ProbeFile dot = add_probe_file(".mp4", "video", std::string("ID3") + std::string(20, 'x'));
  add_scan_job(aac.file);
  add_scan_job(dot.file);
  run(scripted_.reader(facts_with(std::nullopt)));
  run(scripted_.reader(facts_with(std::nullopt)));
  EXPECT_EQ(facts(aac.file), FileFacts{});
  EXPECT_EQ(facts(dot.file), FileFacts{});
  EXPECT_EQ(kind(dot.media), "video");  // not sniffed
}

TEST_F(ProbeRunTest, TooManyPathCandidatesGiveNoCodeButAreStored) {
  // 13 folders of 10 sightings of the same code: 130 with the file name's.
  std::string relative;
  std::string folder;
  // The folders give 13 x 10 = 130 sightings and the file name one more, hence the 131 rows below.
  // They all agree on one code, so it is their number and not a conflict that prevents a work from
  // being created.
  for (int i = 0; i < 10; ++i) folder += "RJ01234567 ";
  for (int i = 0; i < 13; ++i) relative += folder + "/";
  ProbeFile many = add_probe_file(relative + "RJ01234567.wav", "audio");
  add_scan_job(many.file);
  EXPECT_EQ(run(scripted_.reader(facts_with("wav"))), (ProbeRunResult{false, false}));
  EXPECT_EQ(
      query("SELECT count(*) FROM product_candidate WHERE media_id=" + std::to_string(many.media)),
      131);
  EXPECT_EQ(query("SELECT count(*) FROM work"), 0);
}

TEST_F(ProbeRunTest, AJobClaimedAFourthTimeIsGivenUpWithoutReadingTheFile) {
  ProbeFile song = add_probe_file("song.mp3", "audio");
  // The attempts counter starts at the maximum and the claim adds one, which puts the job over the
  // limit. It is closed as unreadable so that it does not return to the queue, and its MIME type
  // still comes from the name.
  const int64_t job = add_scan_job(song.file, "queued", kProbeMaxAttempts);
  EXPECT_EQ(run(scripted_.reader(facts_with("mp3"))), (ProbeRunResult{false, true}));
  EXPECT_EQ(*scripted_.calls, 0);
  EXPECT_EQ(row(job).state, "done");
  EXPECT_EQ(job_code(job), std::string(kProbeUnreadableCode));
  EXPECT_EQ(facts(song.file).mime, "audio/mpeg");
}

TEST_F(ProbeRunTest, TheLeaseIsRenewedWhileTheFactsReaderIsSlow) {
  ProbeFile song = add_probe_file("song.mp3", "audio");
  const int64_t job = add_scan_job(song.file);
  // Taken before the claim, but the test clock stands still until the reader advances it, so this
  // equals the expiry the claim writes.
  const int64_t first_expiry = now() + kProbeLeaseMs;
  // The reader lets 11 s pass, waits until the runner has renewed the lease,
  // then lets another 25 s pass: without the renewal the lease would be over.
  MediaFactsReader slow = [&](const std::string&,
                              std::string_view) -> Result<MediaFacts, std::string> {
    clock_->advance(std::chrono::seconds(11));
    // The reader blocks here, so the renewal has to come from outside this call while it is still
    // running.
    while (query("SELECT lease_until_ms FROM job WHERE id=" + std::to_string(job)) == first_expiry)
      std::this_thread::yield();
    clock_->advance(std::chrono::seconds(25));
    return facts_with("mp3");
  };
  run(slow);
  EXPECT_EQ(row(job).state, "done");
  EXPECT_EQ(row(job).error_code, std::nullopt);
}

TEST_F(ProbeRunTest, ACommitAfterTheLeaseWasTakenOverWritesNothing) {
  ProbeFile song = add_probe_file("song.mp3", "audio");
  const int64_t job = add_scan_job(song.file);
  ProbeJob held = claim();
  // Stands for a second runner's claim: the row's token is now 2, while the held job still carries
  // 1.
  exec("UPDATE job SET fencing_token=fencing_token+1 WHERE id=" + std::to_string(job));
  auto ran = run_probe_job(storage(), held, scripted_.reader(facts_with("mp3")));
  ASSERT_FALSE(ran.ok());
  EXPECT_TRUE(ran.error().is<storage::StaleLease>());
  EXPECT_EQ(row(job).state, "running");
  // The token check and the writes succeed or fail together, so neither facts nor path candidates
  // remain from the refused run.
  EXPECT_EQ(facts(song.file), FileFacts{});
  EXPECT_EQ(query("SELECT count(*) FROM product_candidate"), 0);
}

}  // namespace
}  // namespace corvale::jobs::testing
