/*
 * Checks installing a pack from a folder or file the user chose, where the files are located,
 * copied through ".partial" names, verified and recorded by a marker. The tests lay out a source
 * folder and a pack folder, run install_local_pack() to its end, then compare the returned text,
 * the files on disk and the progress events. Several failures are set up so that one particular
 * step has to catch them, which shows the order of the steps. What a failed run may leave behind
 * matters as much as the error it returns.
 */
#include "translation/pack/local_install.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "pack_fixture.h"
#include "support/await_task.h"
#include "support/scoped_cwd.h"
#include "support/ticking_clock.h"
#include "translation/pack/pack_status.h"

namespace corvale::translation::testing {
namespace {

namespace fs = std::filesystem;
using corvale::testing::present;
using corvale::testing::read_file;
using corvale::testing::write_file;

// How often each file of a folder was opened, seen through inotify.
class OpenCounter {
 public:
  // Counting starts here, so files that the test itself puts in place must be written before.
  // IN_NONBLOCK lets counts() drain the queue without waiting for further events.
  explicit OpenCounter(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_.get(), folder.c_str(), IN_OPEN);
  }
  // Adds the events queued since the last call to the running totals. Reads made by the test count
  // too, so call this before looking into the folder.
  std::map<std::string, int> counts() {
    // The bytes are read as inotify_event records, which need that type's alignment.
    alignas(inotify_event) char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      // An empty queue makes the non-blocking read return -1, which ends the loop.
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        // A record without a name concerns the folder itself, not a file in it.
        if (e->len > 0) ++counts_[e->name];
        // Records differ in length: the name follows the fixed part and len includes its padding,
        // so the step must add both.
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return counts_;
  }

 private:
  UniqueFd fd_;
  std::map<std::string, int> counts_;
};

// The state and done bytes of an event payload.
struct Seen {
  std::string state;
  uint64_t done = 0;
  friend bool operator==(const Seen&, const Seen&) = default;
};
// Lets a failed comparison print entries such as installing:7 instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Seen& s) { return os << s.state << ":" << s.done; }

// Cuts the two values out of the JSON text. The offsets are the lengths of the search strings, 9
// and 13, so each position lands on the first character of its value. Both keys must be in the
// payload; stoull stops at the first character that is not a digit.
Seen seen_in(const std::string& payload) {
  const size_t state = payload.find(R"("state":")") + 9;
  const size_t done = payload.find(R"("done_bytes":)") + 13;
  return {payload.substr(state, payload.find('"', state) - state),
          std::stoull(payload.substr(done))};
}

class LocalInstallTest : public PackTest {
 protected:
  PackOutcome install(const std::string& chosen) {
    return corvale::testing::await_on_runtime(install_local_pack(pack_, chosen));
  }
  std::string text(const PackOutcome& r) { return r.ok() ? "ok" : to_string(r.error()); }

  // A handle whose clock moves 200 ms on every reading, so that every
  // progress report is published; `on_event` sees each snapshot first.
  void make_ticking(records::PackSpec spec,
                    std::function<void(const records::PackProgress&)> on_event = {}) {
    // Captured by value in the callback below, so the handle keeps its own copy after this method
    // returns.
    PackEmitter record = translation_pack_progress_emitter(sent_.sender());
    pack_ = make_pack_handle(
        root(), std::move(spec),
        [record, on_event](const records::PackProgress& p) {
          if (on_event) on_event(p);
          record(p);
        },
        std::make_shared<corvale::testing::TickingClock>(std::chrono::milliseconds(200)));
  }
  std::vector<Seen> seen() const {
    std::vector<Seen> out;
    for (const SentEvent& e : sent_.events()) out.push_back(seen_in(e.payload));
    return out;
  }
  std::string src(std::string_view rel = "") const { return dir_ / ("src/" + std::string(rel)); }
  void put_source(std::string_view rel, std::string_view body) { write_file(src(rel), body); }
  void put_both_sources() {
    put_source("model.gguf", kModelBody);
    put_source("LICENSE.txt", kLicenseBody);
  }
};

TEST_F(LocalInstallTest, ChoosingTheModelFileInstallsFromItsFolderThroughThePhases) {
  make_ticking(two_file_spec());
  put_both_sources();
  write(kMarkerFileName, "{}");  // an old marker goes first

  ASSERT_EQ(text(install(src("model.gguf"))), "ok");

  EXPECT_EQ(read_file(in_pack("model.gguf")), kModelBody);
  EXPECT_EQ(read_file(in_pack("LICENSE.txt")), kLicenseBody);
  // The source tells this path apart from a download, which writes "download" here.
  EXPECT_EQ(read_marker_file(in_pack(kMarkerFileName))->source, "local");
  EXPECT_TRUE(read_installed_pack(*pack_));
  EXPECT_FALSE(pack_->busy.load());
  const uint64_t total = kModelBody.size() + kLicenseBody.size();
  // The byte count grows by one whole file at a time: zero on entering the phase, then the model,
  // then model plus licence. Verifying starts with the full total and does not count again from
  // zero.
  EXPECT_EQ(seen(), (std::vector<Seen>{{"installing", 0},
                                       {"installing", kModelBody.size()},
                                       {"installing", total},
                                       {"verifying", total},
                                       {"installed", total}}));
}

TEST_F(LocalInstallTest, NumberedPartsInASubfolderAreJoinedIntoOneFile) {
  std::string model(3'000'000, '\0');
  // The pattern repeats every 253 bytes and the cuts at 1,500,000 and 2,500,000 fall at different
  // points of it, so parts joined in the wrong order would not match.
  for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<char>(i * 31 % 253);
  records::PackSpec spec = two_file_spec();
  spec.files[0] = pack_file("model.gguf", model);
  make(spec);
  put_source("parts/model.gguf.001", model.substr(0, 1'500'000));
  put_source("parts/model.gguf.002", model.substr(1'500'000, 1'000'000));
  // The three parts hold 1,500,000, 1,000,000 and 500,000 bytes, so the joining cannot rely on
  // equal sizes.
  put_source("parts/model.gguf.003", model.substr(2'500'000));
  // Has the right name and lies directly in the chosen folder, yet its size rules it out and the
  // parts are used.
  put_source("model.gguf", "a whole file of the wrong size");
  put_source("LICENSE.txt", kLicenseBody);

  ASSERT_EQ(text(install(src())), "ok");
  // EXPECT_TRUE keeps a mismatch from printing three million bytes.
  EXPECT_TRUE(read_file(in_pack("model.gguf")) == model);
  EXPECT_TRUE(read_installed_pack(*pack_));
}

TEST_F(LocalInstallTest, AFileAlreadyInPlaceIsKeptAndHashedOnceWhileVerifying) {
  make();
  put_source("model.gguf", kModelBody);
  // The licence is in the pack folder but not among the sources, so the run has to keep this copy.
  write("LICENSE.txt", kLicenseBody);
  OpenCounter opens(folder());

  ASSERT_EQ(text(install(src())), "ok");
  const auto counts = opens.counts();
  // at() throws for a missing key, so a file that was never opened is turned into 0 first.
  EXPECT_EQ(counts.count("LICENSE.txt") ? counts.at("LICENSE.txt") : 0, 1);
  // The copied file was hashed while it was written, not again.
  EXPECT_EQ(counts.count("model.gguf"), 0u);
  EXPECT_TRUE(read_installed_pack(*pack_));

  // The same file with the right size but other content fails verification.
  write("LICENSE.txt", "licence TEXT");
  // The model is found in the source folder again; the licence passes by its size and is caught by
  // its digest, then deleted so that a later run does not keep it.
  EXPECT_EQ(text(install(src())), R"(PACK_INTEGRITY {"file":"LICENSE.txt"})");
  EXPECT_FALSE(present(in_pack("LICENSE.txt")));
}

TEST_F(LocalInstallTest, ACopyWithTheWrongContentLeavesNoPartialFile) {
  make();
  // The right size lets the file be located and copied; the digest is what refuses it.
  put_source("model.gguf", std::string(kModelBody.size(), 'q'));
  put_source("LICENSE.txt", kLicenseBody);

  EXPECT_EQ(text(install(src())), R"(PACK_INTEGRITY {"file":"model.gguf"})");
  EXPECT_FALSE(present(in_pack("model.gguf.partial")));
  EXPECT_FALSE(present(in_pack("model.gguf")));
  // The failure is also kept in the pack's progress record, where a reader who did not start the
  // run finds the same text.
  const records::PackProgress snap = pack_progress_snapshot(*pack_);
  EXPECT_EQ(snap.state, records::PackState::Failed);
  EXPECT_EQ(snap.error, R"(PACK_INTEGRITY {"file":"model.gguf"})");
}

TEST_F(LocalInstallTest, ABusyPackIsLeftToTheRunningDownload) {
  make();
  put_both_sources();
  write_all_files();
  write(kMarkerFileName, "{}");
  pack_->busy = true;  // a download holds the pack
  set_pack_phase(*pack_, PackPhase::Downloading, 7, std::nullopt);
  // Taken after the phase was set, so the event sent by that call belongs to the count before the
  // install.
  const auto before = sent_.events();

  EXPECT_EQ(text(install(src())), "PACK_BUSY");

  // The flag belongs to the running download; a refused install that cleared it would let a third
  // run in beside it.
  EXPECT_TRUE(pack_->busy.load());
  EXPECT_EQ(sent_.count(), before.size());
  const PackProgressRecord record = *pack_->progress.lock();
  EXPECT_EQ(record.phase, PackPhase::Downloading);
  EXPECT_EQ(record.done_bytes, 7u);
  // A run that gets going drops the old marker first, so the untouched text shows the refusal came
  // before that.
  EXPECT_EQ(read_file(in_pack(kMarkerFileName)), "{}");
}

TEST_F(LocalInstallTest, ACancelDuringTheSecondCopyKeepsTheFirstFile) {
  records::PackSpec spec = two_file_spec();
  // Large enough that the copy takes more than one block, which leaves room for the cancel to land
  // inside it.
  const std::string weights(3'000'000, 'w');
  spec.files[1] = pack_file("weights.bin", weights);
  // Cancel as soon as the second file's first block is reported.
  make_ticking(spec, [this](const records::PackProgress& p) {
    // While the count equals the model's size, the first file has just been finished; a larger
    // count means bytes of the second have been reported.
    if (p.state == records::PackState::Installing && p.done_bytes > kModelBody.size()) {
      pack_->cancel = true;
    }
  });
  put_source("model.gguf", kModelBody);
  put_source("weights.bin", weights);

  EXPECT_EQ(text(install(src())), "PACK_CANCELLED");

  EXPECT_EQ(read_file(in_pack("model.gguf")), kModelBody);
  EXPECT_FALSE(present(in_pack("weights.bin.partial")));
  EXPECT_FALSE(present(in_pack("weights.bin")));
  const records::PackProgress snap = pack_progress_snapshot(*pack_);
  EXPECT_EQ(snap.state, records::PackState::Missing);
  EXPECT_TRUE(snap.resumable);
  // The cut-off second copy was deleted, so what counts as done is the first file alone. It is
  // whole, which makes the pack resumable.
  EXPECT_EQ(snap.done_bytes, kModelBody.size());
  EXPECT_FALSE(snap.error);
  EXPECT_EQ(seen().back().state, "missing");
  EXPECT_FALSE(pack_->busy.load());
}

TEST_F(LocalInstallTest, ASecondRunCopiesEverythingAgain) {
  make();
  put_both_sources();
  ASSERT_EQ(text(install(src())), "ok");
  // Same size, other content: kept, it would fail verification; a stale
  // longer ".partial" would leave a tail behind unless emptied.
  write("model.gguf", std::string(kModelBody.size(), 'q'));
  write("LICENSE.txt.partial", std::string(1000, 'z'));

  ASSERT_EQ(text(install(src())), "ok");
  EXPECT_EQ(read_file(in_pack("model.gguf")), kModelBody);
  EXPECT_EQ(read_file(in_pack("LICENSE.txt")), kLicenseBody);
  // The name must be gone as well: the copy reuses the stale partial and then moves it to the
  // final name.
  EXPECT_FALSE(present(in_pack("LICENSE.txt.partial")));
  EXPECT_EQ(read_marker_file(in_pack(kMarkerFileName))->source, "local");
  EXPECT_TRUE(read_installed_pack(*pack_));
}

TEST_F(LocalInstallTest, AFileFoundNowhereIsMissingAndNothingIsCopied) {
  make();
  put_source("model.gguf", kModelBody);
  write_all_files();
  write(kMarkerFileName, "{}");
  // With neither a source nor an installed copy left, the licence can be found nowhere.
  fs::remove(in_pack("LICENSE.txt"));
  write("model.gguf", "old");

  EXPECT_EQ(text(install(src())), R"(PACK_MISSING {"file":"LICENSE.txt"})");
  EXPECT_FALSE(present(in_pack(kMarkerFileName)));
  // The model had a good source, yet the old text is still there: all files are located before the
  // first one is copied. The marker goes in spite of that, so the pack no longer reads as
  // installed.
  EXPECT_EQ(read_file(in_pack("model.gguf")), "old");
  EXPECT_EQ(pack_progress_snapshot(*pack_).state, records::PackState::Failed);
  // Located, but no phase was entered: the failure is the only event.
  EXPECT_EQ(seen(), (std::vector<Seen>{{"failed", 0}}));
}

TEST_F(LocalInstallTest, AChosenFileWithoutAParentFolderIsMissing) {
  make();
  put_both_sources();
  // The file does exist relative to this working directory. The bare name is refused because its
  // path has no parent part that could serve as the source folder.
  corvale::testing::ScopedCwd cwd(src());
  EXPECT_EQ(text(install("model.gguf")), R"(PACK_MISSING {"file":"model.gguf"})");
  EXPECT_EQ(pack_progress_snapshot(*pack_).error, R"(PACK_MISSING {"file":"model.gguf"})");
}

TEST_F(LocalInstallTest, APackFolderThatCannotBeMadeIsAnIoError) {
  make();
  put_both_sources();
  // The pack folder would lie below this path, so creating it fails with ENOTDIR, whose system
  // text becomes the detail.
  write_file(root(), "a file where the folder should be");
  EXPECT_EQ(text(install(src())), R"(PACK_IO {"detail":"Not a directory"})");
  EXPECT_FALSE(pack_->busy.load());
}

TEST_F(LocalInstallTest, APartialFileThatIsALinkIsNotWrittenThrough) {
  make();
  put_both_sources();
  const std::string outside = dir_ / "outside.txt";
  write_file(outside, "keep me");
  // The link needs its folder to exist before the install would create it.
  fs::create_directories(folder());
  fs::create_symlink(outside, in_pack("model.gguf.partial"));

  // This is the system text for ELOOP, the error of an open that refuses to follow a link at the
  // end of the path.
  EXPECT_EQ(text(install(src())), R"(PACK_IO {"detail":"Too many levels of symbolic links"})");
  EXPECT_EQ(read_file(outside), "keep me");
  // The target still exists, so a false answer here means the link itself was removed.
  EXPECT_FALSE(present(in_pack("model.gguf.partial")));
}

}  // namespace
}  // namespace corvale::translation::testing
