// Reading subtitle packs, also hostile ones: what is read, what is skipped,
// and the code of each fault.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "studio/pack_reader.h"
#include "studio/pack_writer.h"
#include "support/files.h"
#include "support/storage_errors.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace corvale::studio {
namespace {

using corvale::testing::make_zip;
using corvale::testing::read_file;
using corvale::testing::storage_error_text;
using corvale::testing::TempDir;
using corvale::testing::write_file;
using corvale::testing::ZipEntry;

// The baseline manifest that the reader accepts; tests change one thing in it at a time. Its track
// lists two subtitle files that most packs here don't contain, and those packs still read "ok", so
// a listed file need not be present in the zip.
records::PackManifest sample_manifest() {
  records::PackManifest m;
  m.work_title = "W";
  m.language = "en";
  m.rights = "own_work";
  records::TrackPrint t;
  t.file = "a.flac";
  t.subtitles = {"tracks/01_A.en.srt", "tracks/01_A.en.vtt"};
  m.tracks = {t};
  return m;
}

std::string manifest_text() { return records::write_pack_manifest(sample_manifest()); }

// The error text of reading `path`, or "ok".
std::string outcome(const std::string& path) {
  // Flattens the result to one string, so a test can compare the code and its detail together, or
  // only the start of the text where the detail is left open.
  auto read = read_subtitle_pack(path);
  return read.ok() ? "ok" : storage_error_text(read.error());
}

// Overwrites the 4-byte little-endian field at `offset` of every record
// starting with `signature`.
void patch_u32(std::string& zip, std::string_view signature, size_t offset, uint32_t value) {
  // Patches every match, so in a pack with a manifest and a track both records change. The bytes
  // go in lowest first: 10 becomes 0A 00 00 00. Nothing checks the bounds, so offset + 3 must lie
  // inside each record found.
  for (size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 1))
    for (int b = 0; b < 4; ++b) zip[at + offset + b] = static_cast<char>((value >> (8 * b)) & 0xFF);
}
constexpr std::string_view kCentralHeader{"PK\x01\x02", 4};
constexpr std::string_view kLocalHeader{"PK\x03\x04", 4};

TEST(ReadSubtitlePack, WhatIsNoPack) {
  TempDir dir;
  write_file(dir / "text.zip", "hello, this is text\n");
  // rfind with position 0 can match only at the start, so this is a prefix test; the words after
  // the code are left open.
  EXPECT_EQ(outcome(dir / "text.zip").rfind("PACK_INVALID ", 0), 0u) << outcome(dir / "text.zip");
  EXPECT_EQ(outcome(dir.path()), "PACK_INVALID Not a regular file");

  auto missing = read_subtitle_pack(dir / "missing.zip");
  ASSERT_FALSE(missing.ok());
  // A file that can't be opened is a storage Io error, not one of the PACK_ codes, which describe
  // the pack itself.
  EXPECT_NE(missing.error().get_if<storage::Io>(), nullptr);

  // The end record alone: a zip archive without entries.
  write_file(dir / "empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  // Signature and 18 zero bytes make the 22-byte end record, which is a valid archive. The fault
  // is therefore the absent manifest and not PACK_INVALID.
  EXPECT_EQ(outcome(dir / "empty.zip"), "PACK_NO_MANIFEST");
  make_zip(dir / "other.zip", {{"LICENSE.txt", "x"}, {"tracks/", "", true}});
  EXPECT_EQ(outcome(dir / "other.zip"), "PACK_NO_MANIFEST");
}

TEST(ReadSubtitlePack, ReadsOnlyTheManifestAndTracksUpTo8MiB) {
  TempDir dir;
  // Whitespace after the manifest pads it to the size wanted.
  std::string at_limit = manifest_text();
  // The limit is inclusive: exactly kPackEntryMaxBytes is read. One byte more, as in over.zip,
  // gets the entry passed over rather than refused, which is why the error there is a missing
  // manifest.
  at_limit.resize(kPackEntryMaxBytes, '\n');
  make_zip(dir / "limit.zip", {{"manifest.json", at_limit}});
  EXPECT_EQ(outcome(dir / "limit.zip"), "ok");
  make_zip(dir / "over.zip", {{"manifest.json", at_limit + " "}});
  EXPECT_EQ(outcome(dir / "over.zip"), "PACK_NO_MANIFEST");

  // The byte FF never occurs in UTF-8, so reading any of the first four entries would fail the
  // pack. Success proves that names match by exact case, from the start of the path, and with the
  // slash of "tracks/" included.
  make_zip(dir / "names.zip", {{"Manifest.json", "\xff"},
                               {"x/manifest.json", "\xff"},
                               {"Tracks/a.srt", "\xff"},
                               {"trackss", "\xff"},
                               {"manifest.json", manifest_text()},
                               {"tracks/a.srt", "1\n"},
                               {"tracks/", "", true}});
  auto read = read_subtitle_pack(dir / "names.zip");
  ASSERT_TRUE(read.ok()) << storage_error_text(read.error());
  std::vector<std::string> names;
  // Entries come out in name order, not zip order: "tracks/" was added last but precedes
  // "tracks/a.srt". The directory entry is kept too.
  for (const auto& [name, text] : read->entries) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"manifest.json", "tracks/", "tracks/a.srt"}));
  EXPECT_EQ(read->manifest, sample_manifest());

  // The lookalikes hold valid manifest text here, so only their names can be the reason for the
  // refusal.
  make_zip(dir / "none.zip", {{"Manifest.json", manifest_text()}, {"x/manifest.json", manifest_text()}});
  EXPECT_EQ(outcome(dir / "none.zip"), "PACK_NO_MANIFEST");
}

TEST(ReadSubtitlePack, TheManifestText) {
  TempDir dir;
  struct Case {
    std::string text;
    std::string want;  // "ok", or the start of the error
  };
  // Whitespace may follow the JSON value, but a second value may not. "{}" parses and still fails
  // under the same code, so PACK_MANIFEST covers missing content as well as bad syntax.
  const Case cases[] = {
      {"\xEF\xBB\xBF" + manifest_text(), "PACK_MANIFEST "},
      {manifest_text() + "\n\n \t\r\n", "ok"},
      {manifest_text() + "\n{}", "PACK_MANIFEST "},
      {"not json", "PACK_MANIFEST "},
      {"{}", "PACK_MANIFEST "},
  };
  for (const Case& c : cases) {
    make_zip(dir / "p.zip", {{"manifest.json", c.text}});
    EXPECT_EQ(outcome(dir / "p.zip").rfind(c.want, 0), 0u) << c.text << " -> " << outcome(dir / "p.zip");
  }
  make_zip(dir / "bom.zip", {{"manifest.json", "\xEF\xBB\xBF" + manifest_text()}});
  // The position shows that the parser stumbles on the byte order mark itself; it is not stripped
  // first.
  EXPECT_NE(outcome(dir / "bom.zip").find("line 1 column 1"), std::string::npos)
      << outcome(dir / "bom.zip");
}

TEST(ReadSubtitlePack, FormatAndLanguage) {
  TempDir dir;
  struct Case {
    std::string format, language, want;
  };
  // The format must start with "quillory-subtitle-pack/"; whatever follows the slash, even
  // nothing, is accepted. The language cases allow lower-case letters and a hyphen; one letter is
  // too short, eight letters pass and nine fail. Both fields fail with the same code.
  const Case cases[] = {
      {"quillory-subtitle-pack/1", "en", "ok"},
      {"quillory-subtitle-pack/2", "zh-hant", "ok"},
      {"quillory-subtitle-pack/", "ja", "ok"},
      {"quillory-subtitle-pack", "en", "PACK_FORMAT"},
      {"quillory-subtitle-pack-1", "en", "PACK_FORMAT"},
      {"", "en", "PACK_FORMAT"},
      {"quillory-subtitle-pack/1", "EN", "PACK_FORMAT"},
      {"quillory-subtitle-pack/1", "pt_BR", "PACK_FORMAT"},
      {"quillory-subtitle-pack/1", "zh2", "PACK_FORMAT"},
      {"quillory-subtitle-pack/1", "e", "PACK_FORMAT"},
      {"quillory-subtitle-pack/1", "abcdefghi", "PACK_FORMAT"},
      {"quillory-subtitle-pack/1", "abcdefgh", "ok"},
  };
  for (const Case& c : cases) {
    records::PackManifest m = sample_manifest();
    m.format = c.format;
    m.language = c.language;
    make_zip(dir / "p.zip", {{"manifest.json", records::write_pack_manifest(m)}});
    EXPECT_EQ(outcome(dir / "p.zip"), c.want) << c.format << " " << c.language;
  }
}

TEST(ReadSubtitlePack, EntryFaults) {
  TempDir dir;
  const std::string manifest = manifest_text();
  // Bytes that are not UTF-8 fail a track entry that no track names, but
  // not an entry that is never read.
  make_zip(dir / "enc.zip", {{"manifest.json", manifest}, {"tracks/zz.srt", "ok \xC3\x28"}});
  // C3 opens a two-byte sequence, but 28 is no continuation byte, so the text is not UTF-8.
  EXPECT_EQ(outcome(dir / "enc.zip"), "PACK_ENCODING");
  make_zip(dir / "skip.zip", {{"manifest.json", manifest}, {"notes.txt", "\xC3\x28"}});
  EXPECT_EQ(outcome(dir / "skip.zip"), "ok");

  // An encrypted licence fails with the zip reader's description alone.
  make_zip(dir / "locked.zip", {{"manifest.json", manifest}, {"LICENSE.txt", "x", false,
                                 ZIP_CM_DEFLATE, true}});
  const std::string locked = outcome(dir / "locked.zip");
  EXPECT_NE(locked, "ok");
  EXPECT_EQ(locked.find("PACK_"), std::string::npos) << locked;
  // This is libzip's own wording, matched exactly, so a change of that text in the library would
  // fail the test.
  EXPECT_EQ(locked, "No password provided");

  // A stream that inflates past its declared size is read no further.
  make_zip(dir / "long.zip", {{"manifest.json", manifest}, {"tracks/a.srt", std::string(4000, 'a')}});
  std::string bytes = read_file(dir / "long.zip");
  // Offset 24 in the central header and 22 in the local one hold the uncompressed size. Both are
  // set to 10 so that they agree with each other and only the stream disagrees. The manifest's
  // records are changed as well.
  patch_u32(bytes, kCentralHeader, 24, 10);
  patch_u32(bytes, kLocalHeader, 22, 10);
  write_file(dir / "long.zip", bytes);
  // The text is plain ASCII, so PACK_ENCODING also stands for a stream that doesn't match its
  // declared size.
  EXPECT_EQ(outcome(dir / "long.zip"), "PACK_ENCODING");

  // A damaged checksum.
  make_zip(dir / "crc.zip", {{"manifest.json", manifest}, {"tracks/a.srt", "subtitle text"}});
  bytes = read_file(dir / "crc.zip");
  // The CRC-32 sits at offset 16 in the central header and at 14 in the local one.
  patch_u32(bytes, kCentralHeader, 16, 0x12345678);
  patch_u32(bytes, kLocalHeader, 14, 0x12345678);
  write_file(dir / "crc.zip", bytes);
  EXPECT_EQ(outcome(dir / "crc.zip"), "PACK_ENCODING");
}

TEST(ReadSubtitlePack, TwoEntriesOfOneNameRefuseThePack) {
  TempDir dir;
  make_zip(dir / "p.zip", {{"manifest.json", manifest_text()},
                           {"tracks/x", "first", false, ZIP_CM_STORE},
                           {"tracks/y", "second", false, ZIP_CM_STORE}});
  std::string bytes = read_file(dir / "p.zip");
  // Each change removes the match, so searching from the start again ends once the local and
  // central names are both done. Index 7 is the character after "tracks/". The new name has the
  // same length, so no offset in the archive moves, and the checksums cover only contents.
  for (size_t at = bytes.find("tracks/y"); at != std::string::npos; at = bytes.find("tracks/y"))
    bytes[at + 7] = 'x';
  write_file(dir / "p.zip", bytes);
  EXPECT_EQ(outcome(dir / "p.zip"), "PACK_INVALID two entries are named tracks/x");
}

TEST(ReadSubtitlePack, OfTracksNamingOneFileTheLaterWinsInItsPlace) {
  TempDir dir;
  records::PackManifest m = sample_manifest();
  // The size serves as a tag that tells which of several tracks with one file name survived.
  auto track = [](std::string file, int64_t size) {
    records::TrackPrint t;
    t.file = std::move(file);
    t.byte_size = size;
    return t;
  };
  m.tracks = {track("a", 1), track("b", 2), track("a", 3), track("c", 4), track("b", 5)};
  // A manifest that repeats one track many times keeps one of it.
  for (int i = 0; i < 20000; ++i) m.tracks.push_back(track("r", i));
  make_zip(dir / "p.zip", {{"manifest.json", records::write_pack_manifest(m)}});
  auto read = read_subtitle_pack(dir / "p.zip");
  ASSERT_TRUE(read.ok()) << storage_error_text(read.error());
  std::vector<std::pair<std::string, int64_t>> kept;
  for (const records::TrackPrint& t : read->manifest.tracks) kept.emplace_back(t.file, t.byte_size);
  // a1 gives way to a3 and b2 to b5, and each survivor stands where the later one stood: a3, c4,
  // b5. Keeping the first one's place would give a3, b5, c4. Of the 20000 "r" tracks, the last has
  // size 19999.
  EXPECT_EQ(kept, (std::vector<std::pair<std::string, int64_t>>{
                      {"a", 3}, {"c", 4}, {"b", 5}, {"r", 19999}}));
}

TEST(ReadSubtitlePack, BoundsWhatAHostilePackCanMakeItHold) {
  TempDir dir;
  std::vector<ZipEntry> many;
  // The <= makes one entry too many: n0 to n10000 is 10001.
  for (uint64_t i = 0; i <= kPackMaxEntries; ++i) many.push_back({"n" + std::to_string(i), ""});
  make_zip(dir / "many.zip", many);
  EXPECT_EQ(outcome(dir / "many.zip"), "PACK_INVALID more than 10000 entries");
  many.pop_back();
  // After the pop 10000 entries remain, the last replaced by the manifest, so the limit is
  // inclusive. Entries count towards it even when their names mean they are never read.
  many.back() = {"manifest.json", manifest_text()};
  make_zip(dir / "enough.zip", many);
  EXPECT_EQ(outcome(dir / "enough.zip"), "ok");

  // Entries whose directory declares 8 MiB each: 32 stay within 256 MiB (and
  // then fail as short streams), 33 are refused before any is inflated.
  for (int n : {32, 33}) {
    std::vector<ZipEntry> big;
    for (int i = 0; i < n; ++i) big.push_back({"tracks/" + std::to_string(i), "x"});
    make_zip(dir / "big.zip", big);
    std::string bytes = read_file(dir / "big.zip");
    // Only the directory is patched, and each entry really holds one byte. 32 times 8388608 is
    // exactly 268435456, which passes; 33 gives 276824064. Neither pack has a manifest, so both
    // faults are reported ahead of PACK_NO_MANIFEST.
    patch_u32(bytes, kCentralHeader, 24, static_cast<uint32_t>(kPackEntryMaxBytes));
    write_file(dir / "big.zip", bytes);
    EXPECT_EQ(outcome(dir / "big.zip"), n == 32 ? std::string("PACK_ENCODING")
                                                : "PACK_INVALID entries to read hold more than "
                                                  "268435456 bytes")
        << n;
  }
}

TEST(ReadSubtitlePack, ReadsBackAPackWrittenHere) {
  TempDir dir;
  PackInput in;
  for (int i = 0; i < 3; ++i) {
    StudioLine l;
    l.span_id = i + 1;
    // Two lines belong to media 1 and one to media 2, which gives the two numbered tracks 01 and
    // 02. The first has a non-ASCII name, so the UTF-8 file names must survive the round trip too.
    l.media_id = i < 2 ? 1 : 2;
    l.track = i < 2 ? "夏" : "B";
    l.start_ms = i * 2000;
    l.end_ms = l.start_ms + 1000;
    l.source = "源" + std::to_string(i);
    l.machine = "t" + std::to_string(i);
    in.lines.push_back(l);
  }
  in.language = "en";
  in.work_title = "W";
  in.rights = "own_work";
  ManualClock clock(42);
  const std::string path = dir / "p.zip";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_TRUE(write_subtitle_pack(in, fd, clock).ok());
  ::close(fd);

  auto read = read_subtitle_pack(path);
  ASSERT_TRUE(read.ok()) << storage_error_text(read.error());
  std::vector<std::string> names;
  for (const auto& [name, text] : read->entries) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"manifest.json", "tracks/01_夏.en.srt",
                                             "tracks/01_夏.en.vtt", "tracks/01_夏.ja.srt",
                                             "tracks/02_B.en.srt", "tracks/02_B.en.vtt",
                                             "tracks/02_B.ja.srt"}));
  // The expected manifest is built from the same input and the same clock as the pack, so any
  // field lost in writing or reading shows up as a difference.
  EXPECT_EQ(read->manifest, build_pack_manifest(in, track_export_cues(in.lines, std::nullopt), clock));
  // The line with i = 2 starts at 4000 ms and ends at 5000 ms. Its cue is numbered 1 because
  // numbering starts afresh in each track, and the ja file carries the source text.
  EXPECT_EQ(read->entries.at("tracks/02_B.ja.srt"), "1\n00:00:04,000 --> 00:00:05,000\n源2\n\n");
}

}  // namespace
}  // namespace corvale::studio
