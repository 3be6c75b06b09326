/*
 * Runs the last step of an installation, which hashes the pack's files, writes the marker and so
 * turns the folder into an installed pack. The tests prepare the folder, wait for the task through
 * verify() and compare the outcome's text, the files left behind and the marker. A failed or
 * cancelled run must not leave a valid marker, since the status code takes the marker as proof of
 * installation.
 */
#include "translation/pack/pack_verify_mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "support/await_task.h"
#include "translation/pack/pack_status.h"
#include "pack_fixture.h"

namespace corvale::translation::testing {
namespace {

class VerifyMarkTest : public PackTest {
 protected:
  // Names in pre_verified are exempt from hashing; with the default empty list every file is
  // hashed. The source text ends up in the marker.
  PackOutcome verify(std::vector<std::string> pre_verified = {}, std::string source = "download") {
    return corvale::testing::await_on_runtime(
        verify_and_mark_installed(pack_, std::move(pre_verified), std::move(source)));
  }
  std::string error_text(const PackOutcome& r) { return r.ok() ? "ok" : to_string(r.error()); }
};

TEST_F(VerifyMarkTest, MarkerIsWrittenExactlyAndThePackReadsInstalled) {
  records::PackSpec spec = two_file_spec();
  // The expected digest is compared without case and stored in lower case.
  for (char& c : spec.files[1].sha256) c = static_cast<char>(std::toupper(c));
  make(spec);
  write_all_files();
  write(kMarkerPartialName, std::string(100, 'x'));  // a stale temporary marker is replaced

  ASSERT_EQ(error_text(verify()), "ok");

  std::string golden =
      corvale::testing::read_file(CORVALE_SOURCE_DIR "/tests/translation/pack/installed.golden.json");
  // The lengths 9 and 11 are those of the two placeholder names. Both must occur in the golden
  // file, or replace() throws on the position find() returns.
  golden.replace(golden.find("MODEL_SHA"), 9, sha256_hex(kModelBody));
  golden.replace(golden.find("LICENSE_SHA"), 11, sha256_hex(kLicenseBody));
  EXPECT_EQ(corvale::testing::read_file(in_pack(kMarkerFileName)), golden);
  EXPECT_FALSE(corvale::testing::present(in_pack(kMarkerPartialName)));
  EXPECT_TRUE(read_installed_pack(*pack_));

  // A run over two files sends a single event, and its count covers the whole pack: 28 + 12 = 40.
  const std::vector<SentEvent> events = sent_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "translation-pack");
  EXPECT_NE(events[0].payload.find(R"("state":"verifying")"), std::string::npos);
  EXPECT_NE(events[0].payload.find(R"("done_bytes":40)"), std::string::npos);
}

// The altered text has the licence's 12 bytes, so the digest is what gives it away. The intact
// model is kept and need not be fetched again.
TEST_F(VerifyMarkTest, WrongFileIsDeletedAndNamed) {
  make();
  write_all_files();
  write("LICENSE.txt", "licence TEXT");
  EXPECT_EQ(error_text(verify()), R"(PACK_INTEGRITY {"file":"LICENSE.txt"})");
  EXPECT_FALSE(corvale::testing::present(in_pack("LICENSE.txt")));
  EXPECT_TRUE(corvale::testing::present(in_pack("model.gguf")));
  EXPECT_FALSE(corvale::testing::present(in_pack(kMarkerFileName)));
}

// Deleting a wrong file must remove the directory entry and not follow it, or data outside the
// pack folder would be lost.
TEST_F(VerifyMarkTest, WrongFileThatIsALinkLosesOnlyTheLink) {
  make();
  write_all_files();
  const std::string outside = dir_ / "elsewhere/LICENSE.txt";
  corvale::testing::write_file(outside, "not the licence");
  std::filesystem::remove(in_pack("LICENSE.txt"));
  std::filesystem::create_symlink(outside, in_pack("LICENSE.txt"));
  EXPECT_EQ(error_text(verify()), R"(PACK_INTEGRITY {"file":"LICENSE.txt"})");
  EXPECT_FALSE(corvale::testing::present(in_pack("LICENSE.txt")));
  EXPECT_EQ(corvale::testing::read_file(outside), "not the licence");
}

// The model's bytes are wrong but its size is right, so success shows that its hash was skipped.
TEST_F(VerifyMarkTest, PreVerifiedFilesAreNotHashedAgain) {
  make();
  write_all_files();
  write("model.gguf", std::string(kModelBody.size(), 'q'));
  EXPECT_EQ(error_text(verify({"model.gguf"}, "local")), "ok");
  EXPECT_EQ(read_marker_file(in_pack(kMarkerFileName))->source, "local");
}

// An absent file is reported with the system's error text and not as an integrity failure, which
// would claim that wrong bytes had been read.
TEST_F(VerifyMarkTest, MissingFileIsAnIoError) {
  make();
  write("model.gguf", kModelBody);
  EXPECT_EQ(error_text(verify()), R"(PACK_IO {"detail":"No such file or directory"})");
}

// The marker is written under its temporary name and then renamed. A folder that is not empty
// holds the final name here, so the write succeeds and the rename fails.
TEST_F(VerifyMarkTest, MarkerThatCannotBeRenamedLeavesTheTemporaryFile) {
  make();
  write_all_files();
  std::filesystem::create_directories(in_pack(kMarkerFileName) + "/occupied");
  const PackOutcome r = verify();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(std::holds_alternative<PackIo>(r.error())) << to_string(r.error());
  EXPECT_TRUE(corvale::testing::present(in_pack(kMarkerPartialName)));
}

TEST_F(VerifyMarkTest, CancelBetweenFilesStopsBeforeTheNextFile) {
  make();
  write("LICENSE.txt", kLicenseBody);
  // The first file is a pipe: its hashing waits until the test has raised
  // the cancel flag and then writes the right bytes.
  ASSERT_EQ(::mkfifo(in_pack("model.gguf").c_str(), 0600), 0);
  std::thread feeder([&] {
    // Opening a pipe for writing blocks until a reader opens it, so the flag below is raised after
    // hashing of the model has begun. The bytes follow the flag, so that file cannot finish before
    // the cancel is visible.
    const int fd = ::open(in_pack("model.gguf").c_str(), O_WRONLY);
    pack_->cancel = true;
    ASSERT_EQ(::write(fd, kModelBody.data(), kModelBody.size()),
              static_cast<ssize_t>(kModelBody.size()));
    ::close(fd);
  });
  // The licence is correct, so a run that missed the flag would end with "ok" and write a marker.
  const PackOutcome r = verify();
  feeder.join();
  EXPECT_EQ(error_text(r), "PACK_CANCELLED");
  (void)finish_pack_work(*pack_, r);
  // Cancelling is not a failure: the pack goes back to missing with no error text.
  const records::PackProgress p = pack_progress_snapshot(*pack_);
  EXPECT_EQ(p.state, records::PackState::Missing);
  EXPECT_EQ(p.error, std::nullopt);
  EXPECT_FALSE(corvale::testing::present(in_pack(kMarkerFileName)));
}

}  // namespace
}  // namespace corvale::translation::testing
