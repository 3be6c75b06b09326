// Audio tag artists: ID3v2 2.2 to 2.4 (sizes, flags, unsynchronisation,
// extended headers, limits), RIFF LIST INFO and ID3 chunks, FLAC (also behind
// ID3v2), Ogg Vorbis and Opus comment headers, the record rules, hostile
// sizes and non-regular files, and the text helpers that come with tags.
// Fixtures are written byte by byte by the small builders below; a second
// set is written by ffmpeg.
#include "organize/tags/audio_tags.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/media_clips.h"
#include "support/temp_dir.h"
#include "text/unicode.h"

namespace corvale::organize {
namespace {

using namespace std::string_literals;
using Pair = std::pair<std::string, std::string>;

// The conversion to char keeps the low eight bits, so no masking is needed.
std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
// RIFF, Vorbis comments and Ogg store their numbers in this order, the reverse of ID3 and FLAC.
std::string le32(uint32_t v) {
  return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
// Seven bits go into each byte and the top bit stays clear, so 0x80 becomes 00 00 01 00. Bits
// above the 28th are dropped; the largest value that fits is 0x0FFFFFFF, written 7F 7F 7F 7F.
std::string synchsafe(uint32_t v) {
  return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}

// UTF-16LE of UTF-8 text (BMP only, enough for the fixtures).
std::string utf16le(std::string_view utf8) {
  std::string out;
  for (char32_t c : text::decode_utf8(utf8)) {
    // Low byte first: あ, U+3042, becomes 42 30. A code point above U+FFFF would lose its upper
    // bits here, as no surrogate pairs are written.
    out.push_back(char(c & 0xFF));
    out.push_back(char((c >> 8) & 0xFF));
  }
  return out;
}

// One ID3v2 frame; `size` overrides the size written in the header.
std::string frame(int version, std::string id, std::string body, uint8_t flags = 0,
                  std::optional<uint32_t> size = std::nullopt) {
  // The override lets a header claim a size its body does not have, as the whole-tag
  // unsynchronisation case needs.
  const uint32_t n = size.value_or(uint32_t(body.size()));
  // Version 2.2 has a header of six bytes: a three-letter id and a three-byte size. It has no
  // flags, so `flags` is ignored here.
  if (version == 2) return id + std::string{char(n >> 16), char(n >> 8), char(n)} + body;
  // Versions 2.3 and 2.4 share a header of ten bytes but not the size encoding: 2.4 is synchsafe,
  // 2.3 plain big-endian. The two agree below 0x80. `flags` fills the second flag byte, the one
  // for the frame's format.
  return id + (version == 4 ? synchsafe(n) : be32(n)) + std::string{'\0', char(flags)} + body;
}

// A whole ID3v2 tag of the frames' bytes.
std::string tag(int version, std::string body, uint8_t flags = 0) {
  // The size is synchsafe in every version and leaves out these ten header bytes. It is the length
  // of the body as given, so a body that holds an extended header has it counted.
  return "ID3"s + char(version) + '\0' + char(flags) + synchsafe(uint32_t(body.size())) + body;
}

// The `s` suffix matters: as a plain C string "\x00" would be empty and the encoding byte would be
// lost. The bytes after it need not be Latin-1; the Shift_JIS cases use this too.
std::string latin(std::string_view s) { return "\x00"s + std::string(s); }
std::string utf8v(std::string_view s) { return "\x03"s + std::string(s); }

// A Vorbis comment body: vendor, count, comments.
std::string vorbis(const std::vector<std::string>& comments, std::string vendor = "corvale") {
  // No packet signature is written: FLAC takes the body as it is, while the Ogg cases put
  // "OpusTags" or "\x03vorbis" in front.
  std::string out = le32(uint32_t(vendor.size())) + vendor + le32(uint32_t(comments.size()));
  for (const std::string& c : comments) out += le32(uint32_t(c.size())) + c;
  return out;
}

std::string flac_block(uint8_t type, bool last, const std::string& body) {
  const uint32_t n = uint32_t(body.size());
  // The top bit of the first byte marks the last metadata block, the other seven give the type,
  // and the length is 24 bits, big-endian.
  return std::string{char(type | (last ? 0x80 : 0)), char(n >> 16), char(n >> 8), char(n)} + body;
}
std::string flac(const std::string& comment_body) {
  // A FLAC stream starts with a STREAMINFO block, type 0, of 34 bytes; zeros will do as its
  // content. The comment block has type 4 and is marked as the last.
  return "fLaC"s + flac_block(0, false, std::string(34, '\0')) + flac_block(4, true, comment_body);
}

// One Ogg page holding the packets whole (each below 255 * 255 bytes).
std::string ogg_page(uint32_t serial, const std::vector<std::string>& packets) {
  std::string lacing, body;
  for (const std::string& p : packets) {
    size_t n = p.size();
    // A packet ends at the first lacing entry below 255, so one of 600 bytes gives 255, 255, 90.
    // The comparison includes 255 itself, so that a packet of 510 bytes gives 255, 255, 0 and is
    // not left open.
    while (n >= 255) {
      lacing.push_back(char(255));
      n -= 255;
    }
    lacing.push_back(char(n));
    body += p;
  }
  // The granule position, page number and checksum are all zero, so these fixtures can be read
  // only while the reader does not insist on them. The entry count is one byte, which limits a
  // page to 255 entries over all its packets.
  return "OggS"s + '\0' + '\0' + std::string(8, '\0') + le32(serial) + le32(0) + le32(0) +
         char(lacing.size()) + lacing + body;
}

std::string riff_chunk(std::string id, const std::string& body) {
  std::string out = id + le32(uint32_t(body.size())) + body;
  // Chunks start at even offsets. The padding byte is not part of the size: "Wav" is written with
  // size 3 but takes four bytes.
  if (body.size() & 1) out.push_back('\0');
  return out;
}
std::string wav(const std::string& chunks) {
  const std::string fmt = riff_chunk("fmt ", std::string(16, '\0'));
  // The RIFF size counts everything after itself: the four bytes of "WAVE", the format chunk and
  // the given chunks.
  return "RIFF"s + le32(uint32_t(4 + fmt.size() + chunks.size())) + "WAVE" + fmt + chunks;
}

std::vector<Pair> pairs_of(const std::vector<ArtistTagRecord>& records) {
  std::vector<Pair> out;
  for (const ArtistTagRecord& r : records) out.emplace_back(r.tag, r.value);
  return out;
}

// The default name ends in .mp3 even for FLAC, Ogg and WAV bytes, so the cases built on it show
// that the format is told from the content and not from the extension.
std::vector<Pair> read_bytes(const std::string& bytes, const std::string& name = "track01.mp3") {
  testing::TempDir dir;
  testing::write_file(dir / name, bytes);
  const auto records = read_audio_tag_artists(dir / name);
  for (const ArtistTagRecord& r : records) EXPECT_EQ(r.file_name, name);
  return pairs_of(records);
}

TEST(ReadAudioTagArtists, ReadsEachFormatFromBuiltBytes) {
  // 5000 bytes: the encoding byte, "Cut", 4092 x (the first 4096 bytes), 904 y.
  const std::string five_k = utf8v("Cut" + std::string(4092, 'x') + std::string(904, 'y'));
  const std::string big_unsync_body = [] {
    // Early and Inside lie in the first 1 MiB, Late after it; 2 MiB in all.
    std::string frames = frame(3, "TPE1", latin("Early"));
    // Early takes 16 bytes and this frame 10 + 1048376, so Inside starts at 1048402 and ends at
    // 1048419, 157 bytes short of 1 MiB.
    frames += frame(3, "TXXX", std::string(1048576 - 200, 'z'));
    frames += frame(3, "TPE2", latin("Inside"));
    // Takes 1010 bytes from offset 1048419, so the 1 MiB border falls inside this frame and Late
    // starts at 1049429, beyond it.
    frames += frame(3, "TXXX", std::string(1000, 'z'));
    frames += frame(3, "TPE1", latin("Late"));
    // Fills the body to exactly 2 MiB; the 10 taken off are this frame's own header.
    frames += frame(3, "TXXX", std::string(2 * 1048576 - frames.size() - 10, 'z'));
    return frames;
  }();
  struct Case {
    const char* name;
    std::string bytes;
    // Pairs are expected in file order; the same value under the same tag is listed once.
    std::vector<Pair> want;
  };
  // In the 2.4 frame flags, 0x01 puts a four-byte data length before the content, 0x40 a grouping
  // byte before that, and 0x02 marks unsynchronisation. So 03 C3 FF 00 loses the 00 after FF, and
  // C3 and FF, both invalid as UTF-8, become a replacement character each. In the whole-tag case
  // the frame has five bytes in the file but declares 4, the length once that zero is removed.
  const std::vector<Case> cases = {
      {"v2.3 UTF-16 with mark",
       tag(3, frame(3, "TPE1", "\x01\xFF\xFE"s + utf16le("声優A / 声優B"))),
       {{"TPE1", "声優A / 声優B"}}},
      {"v2.4 two values, a third identical",
       tag(4, frame(4, "TPE1", utf8v("A\0B\0A"s))),
       {{"TPE1", "A"}, {"TPE1", "B"}}},
      {"v2.4 TPE1 and TPE2", tag(4, frame(4, "TPE2", utf8v("X")) + frame(4, "TPE1", utf8v("Y"))),
       {{"TPE2", "X"}, {"TPE1", "Y"}}},
      {"v2.2 TP1 and TP2", tag(2, frame(2, "TT2", latin("t")) + frame(2, "TP1", latin("P")) +
                                      frame(2, "TP2", latin("Q"))),
       {{"TP1", "P"}, {"TP2", "Q"}}},
      {"v2.3 Shift_JIS in encoding 0", tag(3, frame(3, "TPE1", latin("\x90\xba\x97\x44" "A"))),
       {{"TPE1", "声優A"}}},
      {"v2.3 bytes of no encoding", tag(3, frame(3, "TPE1", latin("\x80\x81"))),
       {{"TPE1", "\u0080\u0081"}}},
      {"v2.3 UTF-16BE", tag(3, frame(3, "TPE1", "\x02\x00\x41\x30\x42"s)), {{"TPE1", "Aあ"}}},
      {"5000-byte frame is cut, the next is found",
       tag(3, frame(3, "TPE1", five_k) + frame(3, "TPE2", latin("Next"))),
       {{"TPE1", "Cut" + std::string(4092, 'x')}, {"TPE2", "Next"}}},
      {"v2.4 data length indicator", tag(4, frame(4, "TPE1", "\0\0\0\x05"s + utf8v("Name"), 0x01)),
       {{"TPE1", "Name"}}},
      {"v2.4 grouping and indicator", tag(4, frame(4, "TPE1", "G\0\0\0\x05"s + utf8v("Name"), 0x41)),
       {{"TPE1", "Name"}}},
      {"v2.4 frame unsynchronisation", tag(4, frame(4, "TPE1", "\x03\xC3\xFF\x00"s, 0x02)),
       {{"TPE1", "\uFFFD\uFFFD"}}},
      {"v2.4 compressed or encrypted skipped",
       tag(4, frame(4, "TPE1", utf8v("C"), 0x08) + frame(4, "TPE1", utf8v("E"), 0x04) +
                  frame(4, "TPE1", utf8v("Plain"))),
       {{"TPE1", "Plain"}}},
      {"v2.3 compressed skipped, grouping drops a byte",
       tag(3, frame(3, "TPE1", utf8v("C"), 0x80) + frame(3, "TPE1", "G" + utf8v("Grouped"), 0x20)),
       {{"TPE1", "Grouped"}}},
      {"v2.4 size with a top bit read as big-endian",
       [] {
         // One encoding byte and 127 letters make 128 bytes, the smallest size whose plain and
         // synchsafe forms differ.
         const std::string body = utf8v(std::string(0x80 - 1, 'n'));
         // The header is written by hand because frame() would make the size synchsafe. The bytes
         // 00 00 00 80 have a top bit set, which a synchsafe number cannot have, so they are read
         // as plain 128. TPE2 is found only if that length is right.
         return tag(4, "TPE1"s + be32(0x80) + "\0\0"s + body + frame(4, "TPE2", utf8v("After")));
       }(),
       {{"TPE1", std::string(0x7F, 'n')}, {"TPE2", "After"}}},
      {"v2.3 extended header skipped",
       tag(3, be32(6) + std::string(6, '\0') + frame(3, "TPE1", latin("Ext")), 0x40),
       {{"TPE1", "Ext"}}},
      {"v2.4 extended header counts itself",
       tag(4, synchsafe(6) + "\x01\x00"s + frame(4, "TPE1", utf8v("Ext4")), 0x40),
       {{"TPE1", "Ext4"}}},
      {"v2.3 whole-tag unsynchronisation",
       tag(3, frame(3, "TPE1", "\x03\xC3\xFF\x00" "A"s, 0, 4), 0x80),
       {{"TPE1", "\uFFFD\uFFFDA"}}},
      {"v2.3 whole-tag unsynchronisation reads 1 MiB", tag(3, big_unsync_body, 0x80),
       {{"TPE1", "Early"}, {"TPE2", "Inside"}}},
      {"the same without unsynchronisation reads on", tag(3, big_unsync_body),
       {{"TPE1", "Early"}, {"TPE2", "Inside"}, {"TPE1", "Late"}}},
      {"padding ends the walk", tag(3, frame(3, "TPE1", latin("A")) + std::string(20, '\0') +
                                        frame(3, "TPE2", latin("B"))),
       {{"TPE1", "A"}}},
      {"bad frame id ends the walk",
       tag(3, frame(3, "TPE1", latin("A")) + frame(3, "tpe2", latin("B")) + frame(3, "TPE2", latin("C"))),
       {{"TPE1", "A"}}},
      {"version 5 reads no frames", tag(5, frame(4, "TPE1", utf8v("A"))), {}},
      {"FLAC behind ID3v2", tag(3, frame(3, "TPE1", latin("Id3"))) + flac(vorbis({"ARTIST=Flac"})),
       {{"TPE1", "Id3"}, {"ARTIST", "Flac"}}},
      {"v2.4 footer counted before FLAC",
       [] {
         // Flag 0x10 announces a footer. The tag's size does not include it, so the FLAC data
         // starts at 10 + size + 10.
         std::string t = tag(4, frame(4, "TPE1", utf8v("Id3")), 0x10);
         // The footer repeats the header with "3DI" in front; bytes 6 to 9 are the size just
         // written.
         t += "3DI"s + '\4' + '\0' + '\x10' + t.substr(6, 4);
         return t + flac(vorbis({"ARTIST=Flac"}));
       }(),
       {{"TPE1", "Id3"}, {"ARTIST", "Flac"}}},
      {"FLAC", flac(vorbis({"TITLE=t", "artist=F1", "ALBUMARTIST=F2", "noequals", "=x"})),
       {{"ARTIST", "F1"}, {"ALBUMARTIST", "F2"}}},
      {"WAV IART and id3 chunk",
       wav(riff_chunk("LIST", "INFO"s + riff_chunk("INAM", "t\0"s) + riff_chunk("IART", "Ab\0"s)) +
           riff_chunk("data", std::string(100, '\0')) +
           riff_chunk("id3 ", tag(3, frame(3, "TPE1", latin("Chunk"))))),
       {{"IART", "Ab"}, {"TPE1", "Chunk"}}},
      {"WAV ID3 chunk", wav(riff_chunk("ID3 ", tag(4, frame(4, "TPE1", utf8v("Upper"))))),
       {{"TPE1", "Upper"}}},
      {"WAV IART with two pieces", wav(riff_chunk("LIST", "INFO"s + riff_chunk("IART", "P\0Q"s))),
       {{"IART", "P"}, {"IART", "Q"}}},
      {"Ogg Opus keys trimmed and upper-cased",
       ogg_page(7, {"OpusHead"s + std::string(11, '\1')}) +
           ogg_page(7, {"OpusTags" + vorbis({"artist=O1", " Album Artist =O2", "ALBUM ARTISTS=no",
                                             "album_artist=O3"})}),
       {{"ARTIST", "O1"}, {"ALBUM ARTIST", "O2"}, {"ALBUM_ARTIST", "O3"}}},
      {"Ogg Vorbis across pages, another stream between",
       [] {
         // The packet has 628 bytes: 7 of signature, 4 + 600 of vendor, 4 of count and 4 + 9 of
         // comment. The long vendor pushes the comment past the first 510 bytes, so it is found
         // only if both parts are joined.
         const std::string comment = "\x03vorbis"s + vorbis({"ARTIST=V1"}, std::string(600, 'v'));
         std::string first_page = ogg_page(9, {"\x01vorbis"s + std::string(23, '\0')});
         // The comment packet split over two pages: 255-byte lacing entries
         // ending the first page leave the packet open.
         const std::string head = comment.substr(0, 510), tail = comment.substr(510);
         // Built by hand because ogg_page() closes each packet it writes.
         std::string p2 = "OggS"s + '\0' + '\0' + std::string(8, '\0') + le32(9) + le32(1) + le32(0) +
                          char(2) + char(255) + char(255) + head;
         // The different serial number marks another stream; its bytes must not end up in the open
         // packet of stream 9.
         std::string other = ogg_page(5, {"ARTIST=other stream"});
         return first_page + p2 + other + ogg_page(9, {tail});
       }(),
       {{"ARTIST", "V1"}}},
      {"value of marks and spaces gives none",
       tag(4, frame(4, "TPE1", utf8v("\xEF\xBB\xBF  \xEF\xBB\xBF")) + frame(4, "TPE2", utf8v("\xEF\xBB\xBFZ "))),
       {{"TPE2", "Z"}}},
      {"MP4 gives nothing", "\0\0\0\x20" "ftypM4A "s + std::string(40, '\0'), {}},
      {"too short", "ID", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_bytes(c.bytes), c.want);
  }
}

// Sizes that point past the file or buffer: the reader keeps what it found
// and reads nothing beyond (the sanitizer build checks the buffers).
TEST(ReadAudioTagArtists, HostileSizesGiveWhatWasFound) {
  // The largest 32-bit size, so adding it to an offset in 32 bits would wrap around. The bytes are
  // the same in both orders; two names just match the fields they fill.
  const std::string max = be32(0xFFFFFFFF), lmax = le32(0xFFFFFFFF);
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Pair> want;
  };
  // What survives depends on where the bad size sits. A LIST or IART that claims too much is read
  // up to the end of the file, but an unknown chunk of that size hides the id3 chunk after it. A
  // vendor length of 0xFFFFFFFC plus its own four bytes gives 0 in 32 bits, so a wrapped sum would
  // pass a bounds check. In the case of lacing entries past the buffer, 765 bytes are promised and
  // 37 are there; the packet is decoded from those.
  const std::vector<Case> cases = {
      {"frame size 0xFFFFFFFF",
       tag(3, frame(3, "TPE1", latin("Before")) + "TPE2"s + max + "\0\0"s + latin("x")),
       {{"TPE1", "Before"}}},
      {"v2.4 frame size 0xFFFFFFFF", tag(4, frame(4, "TPE1", utf8v("B4")) + "TPE2"s + max + "\0\0"s),
       {{"TPE1", "B4"}}},
      {"tag size past the file",
       [] {
         std::string t = tag(3, frame(3, "TPE1", latin("Cut")) + frame(3, "TPE2", latin("Lost")));
         // The size field lies at offset 6, after "ID3", two version bytes and the flags.
         t.replace(6, 4, synchsafe(0x0FFFFFFF));
         // Cuts into the last frame's text, so "Lost" is left as "L".
         return t.substr(0, t.size() - 3);
       }(),
       {{"TPE1", "Cut"}, {"TPE2", "L"}}},  // a short read decodes what came
      {"extended header size 0xFFFFFFFF", tag(3, max + frame(3, "TPE1", latin("x")), 0x40), {}},
      {"unsynchronised extended header size 0xFFFFFFFF",
       tag(3, max + frame(3, "TPE1", latin("x")), 0xC0), {}},
      {"LIST size 0xFFFFFFFF",
       "RIFF"s + le32(100) + "WAVE" + "LIST" + lmax + "INFO" + riff_chunk("IART", "Wav"), {{"IART", "Wav"}}},
      {"IART size 0xFFFFFFFF", wav(riff_chunk("LIST", "INFO"s + "IART" + lmax + "Tail")), {{"IART", "Tail"}}},
      {"chunk size 0xFFFFFFFF before an id3 chunk",
       "RIFF"s + le32(100) + "WAVE" + "junk" + lmax + riff_chunk("id3 ", tag(3, frame(3, "TPE1", latin("x")))),
       {}},
      {"vendor length 0xFFFFFFFF", flac(lmax + le32(1) + le32(8) + "ARTIST=a"), {}},
      {"vendor length 0xFFFFFFFC", flac(le32(0xFFFFFFFC) + le32(1) + le32(8) + "ARTIST=a"), {}},
      {"comment length 0xFFFFFFFF",
       flac(le32(0) + le32(3) + le32(8) + "ARTIST=a" + lmax + "ARTIST=b"), {{"ARTIST", "a"}}},
      {"comment count 0xFFFFFFFF", flac(le32(0) + lmax + le32(8) + "ARTIST=a"), {{"ARTIST", "a"}}},
      {"FLAC block length past the file",
       "fLaC"s + "\x01\xFF\xFF\xFF"s + flac_block(4, true, vorbis({"ARTIST=x"})), {}},
      {"FLAC comment block cut off", [] {
         // Without its last two bytes the second comment is shorter than its length says, so it is
         // dropped whole, unlike an ID3 text frame, which is kept in part.
         std::string f = flac(vorbis({"ARTIST=a", "ARTIST=b"}));
         return f.substr(0, f.size() - 2);
       }(), {{"ARTIST", "a"}}},
      {"lacing table past the buffer", ("OggS"s + '\0' + '\0' + std::string(8, '\0') + le32(1) + le32(0) +
                                        le32(0) + char(200) + std::string(10, '\x10')),
       {}},
      {"lacing entries past the buffer",
       ogg_page(1, {"OpusHead"}) + "OggS"s + '\0' + '\0' + std::string(8, '\0') + le32(1) + le32(1) +
           le32(0) + char(3) + char(255) + char(255) + char(255) + "OpusTags" + vorbis({"ARTIST=cut"}),
       {{"ARTIST", "cut"}}},
      {"Ogg page start lost", ogg_page(1, {"OpusHead"}) + "xxxx" + ogg_page(1, {"OpusTags" + vorbis({"ARTIST=a"})}),
       {}},
      {"Ogg comment packet of 7 bytes", ogg_page(1, {"OpusHead", "OpusTag"}), {}},
      {"truncated ID3 header", "ID3\x03\0\0\0\0"s, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_bytes(c.bytes), c.want);
  }
}

TEST(ReadAudioTagArtists, KeepsSixteenDistinctRecordsAndTheFileName) {
  std::string frames;
  // The names all differ, so it is the limit of 16 and not the removal of duplicates that drops
  // one.
  for (int i = 0; i < 17; ++i) frames += frame(4, "TPE1", utf8v("Name " + std::to_string(i)));
  testing::TempDir dir;
  testing::write_file(dir / "track01.mp3", tag(4, frames));
  const auto records = read_audio_tag_artists(dir / "track01.mp3");
  ASSERT_EQ(records.size(), 16u);
  EXPECT_EQ(records.front(), (ArtistTagRecord{"TPE1", "Name 0", "track01.mp3"}));
  // The first sixteen in file order are kept; "Name 16" is the one left out.
  EXPECT_EQ(records.back().value, "Name 15");
}

TEST(ReadAudioTagArtists, MissingFilesFoldersAndFifosGiveNothing) {
  testing::TempDir dir;
  EXPECT_TRUE(read_audio_tag_artists(dir / "missing.mp3").empty());
  EXPECT_TRUE(read_audio_tag_artists(dir.path()).empty());
  // A FIFO with no writer: opening and reading it would block.
  ASSERT_EQ(::mkfifo((dir / "pipe.mp3").c_str(), 0600), 0);
  // If the reader opened the pipe the usual way, this test would hang instead of failing.
  EXPECT_TRUE(read_audio_tag_artists(dir / "pipe.mp3").empty());
}

// Files written by ffmpeg, each with its artist tag.
TEST(ReadAudioTagArtists, ReadsFilesFfmpegWrites) {
  testing::TempDir dir;
  struct Case {
    const char* file;
    std::vector<std::string> args;
    Pair want;
  };
  const std::vector<Case> cases = {
      {"a.mp3", {"-id3v2_version", "4", "-metadata", "artist=声優A / 声優B"}, {"TPE1", "声優A / 声優B"}},
      {"b.flac", {"-metadata", "artist=Flac Artist"}, {"ARTIST", "Flac Artist"}},
      {"c.opus", {"-c:a", "libopus", "-metadata", "artist=Opus Artist"}, {"ARTIST", "Opus Artist"}},
      {"d.wav", {"-metadata", "artist=Wav Artist"}, {"IART", "Wav Artist"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // ffmpeg's own sine generator is the input, so no sample file is needed. 48000 Hz is a rate
    // that Opus supports.
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=duration=0.2:sample_rate=48000"};
    // The order matters to ffmpeg: options apply to the next file named, so the case's options go
    // after the input and before the output path, which comes last and picks the container by its
    // extension.
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(dir / c.file);
    ASSERT_TRUE(testing::run_ffmpeg(args));
    const auto pairs = pairs_of(read_audio_tag_artists(dir / c.file));
    // Looks for the pair among all that were read, so further records in the file would not break
    // the test.
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), c.want), pairs.end());
  }
}

TEST(TagText, DecodesFramesUtf16AndLegacyBytes) {
  EXPECT_TRUE(decode_id3_text_frame("").empty());
  // After the byte order mark come A, a zero unit, and " B ". The zero splits the values and the
  // spaces around B are trimmed.
  EXPECT_EQ(decode_id3_text_frame("\x01\xFF\xFE" "A\0\0\0 \0B\0 \0"s), (std::vector<std::string>{"A", "B"}));
  // 7 is no known encoding byte, so the text is decoded like legacy bytes, here Shift_JIS.
  EXPECT_EQ(decode_id3_text_frame("\x07\x90\xba"s), (std::vector<std::string>{"声"}));
  struct Utf16Case {
    std::string bytes;
    Utf16Order order;
    std::string want;
  };
  // With by_mark, text before any mark is read as little-endian, and each mark switches the order
  // for what follows and is itself removed. U+1F600 is the pair D83D DE00, in the file 3D D8 00
  // DE; half a pair becomes one replacement character and the unit after it is still read.
  const std::vector<Utf16Case> utf16 = {
      {"A\0B"s, Utf16Order::little_endian, "A"},                           // odd byte ignored
      {"\0A"s, Utf16Order::big_endian, "A"},
      {"A\0\xFE\xFF\0B\xFF\xFE" "C\0"s, Utf16Order::by_mark, "ABC"},       // marks anywhere
      {"\x3D\xD8\x00\xDE"s, Utf16Order::little_endian, "😀"},
      {"\x3D\xD8" "A\0"s, Utf16Order::little_endian, "\uFFFDA"},            // lone high
      {"\x00\xDE"s, Utf16Order::little_endian, "\uFFFD"},                   // lone low
      {"\xFE\xFF"s, Utf16Order::big_endian, "\uFEFF"},                      // kept without by_mark
  };
  for (const Utf16Case& c : utf16) EXPECT_EQ(decode_utf16_text(c.bytes, c.order), c.want) << c.want;
  struct LegacyCase {
    std::string bytes, want;
  };
  // Valid UTF-8 comes back unchanged. When no encoding fits the whole text, every byte becomes the
  // code point of the same number, so nothing is lost: 82 40 82 gives U+0082, @, U+0082.
  const std::vector<LegacyCase> legacy = {
      {"plain あ", "plain あ"},
      {"\x83\x65\x83\x58\x83\x67", "テスト"},   // Shift_JIS
      {"\xC7\xD1\xB1\xB9\xBE\xEE", "한국어"},   // EUC-KR: its end is cut-off Shift_JIS
      {"\x82\x40\x82", "\u0082@\u0082"},       // none fits: one character a byte
      {"\x80\x81", "\u0080\u0081"},
  };
  for (const LegacyCase& c : legacy) EXPECT_EQ(decode_legacy_text(c.bytes), c.want) << c.want;
  // A single zero directly after FF is removed: FF 00 00 becomes FF 00, and FF E0 stays as it is.
  // The zero that ends the input goes too.
  EXPECT_EQ(remove_unsynchronisation("\xFF\x00\x00\xFF\xE0\xFF\x00\xFF\x00"s), "\xFF\x00\xFF\xE0\xFF\xFF"s);
}

TEST(TagText, SplitsArtistNames) {
  struct Case {
    std::string value;
    std::vector<std::string> want;
  };
  // A comma, a middle dot and "feat." do not split, as they may be part of a name. Full-width
  // letters come back as plain ones, and empty pieces between separators are dropped.
  const std::vector<Case> cases = {
      {"A & B／C、D", {"A", "B", "C", "D"}},
      {"A, B", {"A, B"}},
      {"A; B | C\0D"s, {"A", "B", "C", "D"}},
      {"声優A・声優B feat. C", {"声優A・声優B feat. C"}},
      {" & / ", {}},
      {"ＡＢＣ＆Ｄ", {"ABC", "D"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_artist_names(c.value), c.want) << c.value;
  // The tag list splitter, unlike the one above, leaves a full-width slash and full-width letters
  // as they are.
  EXPECT_EQ(split_tag_list("Ａ／B"), (std::vector<std::string>{"Ａ／B"}));
}

}  // namespace
}  // namespace corvale::organize
