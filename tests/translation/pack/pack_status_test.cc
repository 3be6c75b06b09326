/*
 * Checks how a pack's state is worked out from its folder and from what is stored with the pack. A
 * test builds the pack with make(), may lay finished files, partials or a marker in its folder,
 * and then reads snapshots, byte counts or the marker check. A stored phase or failure outranks
 * what the disk shows. Otherwise a valid marker with files of the right sizes reads as installed,
 * and anything else as missing. The two files of the fixture's pack hold 28 and 12 bytes, so a
 * full pack counts 40.
 */
#include "translation/pack/pack_status.h"

#include "translation/pack/pack_files.h"
#include "translation/pack/pack_removal.h"
#include "translation/pack/pack_work.h"
#include "pack_fixture.h"

namespace corvale::translation::testing {
namespace {

using records::PackState;

class PackStatusTest : public PackTest {};

TEST_F(PackStatusTest, EmptyFolderIsMissingWithNothingPresent) {
  make();
  const records::PackProgress p = pack_progress_snapshot(*pack_);
  EXPECT_EQ(p.state, PackState::Missing);
  EXPECT_EQ(p.done_bytes, 0u);
  EXPECT_EQ(p.total_bytes, kModelBody.size() + kLicenseBody.size());
  EXPECT_EQ(p.percent, 0);
  EXPECT_FALSE(p.resumable);
  EXPECT_EQ(p.error, std::nullopt);
  EXPECT_EQ(p.name, "Tiny MT");
  EXPECT_EQ(p.license, "Apache-2.0");
  EXPECT_EQ(p.revision, "tiny-mt@abc123:q4");
}

// With no files the total is zero, so the percentage has to come out as 0 without dividing by that
// total.
TEST_F(PackStatusTest, PackWithoutBytesReadsZeroPercent) {
  records::PackSpec spec = two_file_spec();
  spec.files.clear();
  make(spec);
  const records::PackProgress p = pack_progress_snapshot(*pack_);
  EXPECT_EQ(p.total_bytes, 0u);
  EXPECT_EQ(p.percent, 0);
}

// A complete file counts in full and a partial by its current length: 28 + 5 = 33 of 40 bytes. The
// percentage is 33 * 100 / 40 = 82, as integer division drops the remainder.
TEST_F(PackStatusTest, CancelledDownloadCountsCompleteFilesAndPartials) {
  make();
  write("model.gguf", kModelBody);
  write("LICENSE.txt.partial", kLicenseBody.substr(0, 5));
  const records::PackProgress p = pack_progress_snapshot(*pack_);
  EXPECT_EQ(p.state, PackState::Missing);
  EXPECT_EQ(p.done_bytes, kModelBody.size() + 5);
  EXPECT_TRUE(p.resumable);
  EXPECT_EQ(p.error, std::nullopt);
  EXPECT_EQ(p.percent, (kModelBody.size() + 5) * 100 / p.total_bytes);
}

// A finished file of the wrong size counts nothing by itself; its partial is counted instead, up
// to the size the spec gives. Here the model's 5 bytes are ignored and its 68-byte partial is cut
// to 28, while the licence, at 30 bytes instead of 12 and with no partial, adds 0.
TEST_F(PackStatusTest, WrongSizedFileCountsItsPartialCappedAtTheFileSize) {
  make();
  write("model.gguf", "short");
  write("model.gguf.partial", std::string(kModelBody.size() + 40, 'x'));
  write("LICENSE.txt", "a licence file of another size");
  EXPECT_EQ(pack_bytes_present(*pack_), kModelBody.size());
  EXPECT_EQ(pack_progress_snapshot(*pack_).done_bytes, kModelBody.size());
}

TEST_F(PackStatusTest, FailureStaysUntilTheNextWorkOrRemoval) {
  make();
  write_all_files();
  write("model.gguf", "damaged model weights, 29 by");  // same size, no marker
  (void)finish_pack_work(*pack_, Err{PackError{PackIntegrity{"model.gguf"}}});
  records::PackProgress p = pack_progress_snapshot(*pack_);
  EXPECT_EQ(p.state, PackState::Failed);
  EXPECT_EQ(p.error, R"(PACK_INTEGRITY {"file":"model.gguf"})");
  EXPECT_TRUE(p.resumable);

  // Deleting the folder directly leaves the stored failure and its error text in place, while the
  // byte count and the resumable flag follow the disk. The call to remove_pack_files further down
  // is what clears the failure.
  std::filesystem::remove_all(folder());
  p = pack_progress_snapshot(*pack_);
  EXPECT_EQ(p.state, PackState::Failed);
  EXPECT_EQ(p.done_bytes, 0u);
  EXPECT_FALSE(p.resumable);
  EXPECT_EQ(p.error, R"(PACK_INTEGRITY {"file":"model.gguf"})");

  ASSERT_TRUE(remove_pack_files(*pack_).ok());
  p = pack_progress_snapshot(*pack_);
  EXPECT_EQ(p.state, PackState::Missing);
  EXPECT_EQ(p.error, std::nullopt);
}

// The folder alone would read as installed with 40 bytes done. The stored phase wins, so its own
// count of 7 is reported, and a pack being worked on is not offered for resuming.
TEST_F(PackStatusTest, ActivePhaseIsReportedAsStored) {
  make();
  write_all_files();
  write_marker_text(write_marker(good_marker()));
  set_pack_phase(*pack_, PackPhase::Downloading, 7, std::nullopt);
  const records::PackProgress p = pack_progress_snapshot(*pack_);
  EXPECT_EQ(p.state, PackState::Downloading);
  EXPECT_EQ(p.done_bytes, 7u);
  EXPECT_FALSE(p.resumable);
}

// What the marker check makes of one change to an otherwise installed pack.
TEST_F(PackStatusTest, MarkerCheckTable) {
  make();
  const std::string good = write_marker(good_marker());
  Marker earlier = good_marker();
  earlier.revision = "tiny-mt@abc122:q4";
  Marker upper = good_marker();
  // Digests in the marker are compared with their case, so the same digest in capitals makes the
  // marker invalid.
  for (char& c : upper.files[0].sha256) c = static_cast<char>(std::toupper(c));
  Marker shorter = good_marker();
  shorter.files.pop_back();
  // Trailing blanks are legal, so padding changes the length alone and the two size cases test
  // just the limit. The marker must be shorter than kMarkerMaxBytes, or the unsigned subtraction
  // would wrap.
  std::string padded_to_limit = good + std::string(kMarkerMaxBytes - good.size(), ' ');
  struct Case {
    std::string name;
    std::string marker;  // empty: no marker file
    std::function<void()> change;
    bool installed;
  };
  // Key order and unknown keys do not matter, but a repeated key is refused even when both values
  // agree: that case cuts off the closing brace and appends a second, equal source. Files are
  // compared by size and not hashed, which is why other bytes of the same size still read as
  // installed.
  const std::vector<Case> cases = {
      {"all right", good, [] {}, true},
      {"keys reordered, other key", R"({"source":"local","x":[1],"installed_ms":1,)"
                                    R"("files":)" + json::to_json(good_marker().files) +
                                        R"(,"revision":"tiny-mt@abc123:q4"})",
       [] {}, true},
      {"trailing white space", good + " \n\t", [] {}, true},
      {"exactly the size limit", padded_to_limit, [] {}, true},
      {"one byte over the limit", padded_to_limit + " ", [] {}, false},
      {"trailing text", good + " x", [] {}, false},
      {"earlier revision", write_marker(earlier), [] {}, false},
      {"digest in upper case", write_marker(upper), [] {}, false},
      {"a file left out of the list", write_marker(shorter), [] {}, false},
      {"missing key", R"({"revision":"tiny-mt@abc123:q4","files":[],"source":"local"})", [] {},
       false},
      {"repeated key", good.substr(0, good.size() - 1) + R"(,"source":"local"})", [] {}, false},
      {"array form", R"(["tiny-mt@abc123:q4",[],1,"local"])", [] {}, false},
      {"a file missing", good, [this] { std::filesystem::remove(in_pack("LICENSE.txt")); },
       false},
      {"a file of another size", good, [this] { write("LICENSE.txt", "other"); }, false},
      {"a folder in a file's place", good,
       [this] {
         // The name still exists after this, so a check for mere presence would pass; a folder
         // must not count as the file.
         std::filesystem::remove(in_pack("LICENSE.txt"));
         std::filesystem::create_directory(in_pack("LICENSE.txt"));
       },
       false},
      {"same size, other bytes", good,
       [this] { write("model.gguf", std::string(kModelBody.size(), 'z')); }, true},
      {"no marker", "", [] {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pack object is shared by all cases, so the folder is rebuilt for each one. The change
    // runs last because it has to alter a pack that is otherwise installed.
    std::filesystem::remove_all(folder());
    write_all_files();
    if (!c.marker.empty()) write_marker_text(c.marker);
    c.change();
    EXPECT_EQ(read_installed_pack(*pack_), c.installed);
    const records::PackProgress p = pack_progress_snapshot(*pack_);
    EXPECT_EQ(p.state, c.installed ? PackState::Installed : PackState::Missing);
    if (c.installed) {
      EXPECT_EQ(p.done_bytes, p.total_bytes);
    }
    // All 40 bytes are present here, yet without a marker the pack is missing and resumable: a
    // full byte count alone never means installed.
    if (c.name == "no marker") {
      EXPECT_TRUE(p.resumable);
      EXPECT_EQ(p.done_bytes, p.total_bytes);
    }
  }
}

}  // namespace
}  // namespace corvale::translation::testing
