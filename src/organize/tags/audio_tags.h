// The artist tags of audio files, read without decoding any audio: ID3v2
// (2.2 to 2.4, also inside RIFF chunks and in front of FLAC), RIFF WAVE LIST
// INFO "IART", FLAC VORBIS_COMMENT blocks and the comment header of Ogg
// Vorbis and Ogg Opus streams. With them the text rules of tags: tag bytes
// of undeclared encoding, and one tag value split into names.
//
//   for (const ArtistTagRecord& r : read_audio_tag_artists(path))
//     for (const std::string& name : split_artist_names(r.value)) ...
//
// Audio files are hostile input. Every reader is bounded (the limits below),
// computes offsets and sizes in 64 bits and checks them against the file or
// buffer before it reads; a damaged structure ends the reader that met it
// with what it found. The file is opened read-only, close-on-exec and
// non-blocking, and read only when it is a regular file, so a FIFO or device
// at the path gives no records at once. Pure functions otherwise, safe on
// any thread; nothing here fails or touches the catalogue.
#pragma once  // Map: docs/architecture.md#organize

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::organize {

// One artist tag of one audio file.
struct ArtistTagRecord {
  // "TPE1", "TPE2" (ID3v2.3 and 2.4), "TP1", "TP2" (ID3v2.2), "IART" (RIFF
  // INFO), or a Vorbis comment key "ARTIST", "ALBUMARTIST", "ALBUM ARTIST",
  // "ALBUM_ARTIST" as written, trimmed and with ASCII letters upper-cased.
  std::string tag;
  // Never empty; no U+FEFF anywhere, no white space at either end.
  std::string value;
  // The last component of the file's path (lossy UTF-8), or empty.
  std::string file_name;
  bool operator==(const ArtistTagRecord&) const = default;
};

// The fixed limits of the readers.
inline constexpr size_t kMaxTagRecords = 16;              // records a file
inline constexpr size_t kId3UnsyncBodyMax = 1048576;      // body read whole
inline constexpr size_t kId3FrameHeadersMax = 512;
inline constexpr size_t kId3FrameBytesMax = 4096;         // bytes read a frame
inline constexpr size_t kRiffChunksMax = 64;
inline constexpr size_t kRiffListBytesMax = 65536;
inline constexpr size_t kFlacBlocksMax = 32;
inline constexpr size_t kFlacCommentBytesMax = 262144;
inline constexpr size_t kOggBytesMax = 524288;            // from the file's start
inline constexpr size_t kVorbisCommentsMax = 256;

// True for the album-artist tags (TPE2, TP2, ALBUMARTIST, ALBUM ARTIST,
// ALBUM_ARTIST); the others are artist tags.
bool is_album_artist_tag(std::string_view tag);

// The artist tags of the file at `path`, in file order: at most 16 records,
// (tag, value) pairs de-duplicated. A file that cannot be opened, is not a
// regular file or is of another format gives none; a read error keeps what
// was found before it.
std::vector<ArtistTagRecord> read_audio_tag_artists(const std::filesystem::path& path);

// The names in one tag value: NFKC first (full-width separators become their
// ASCII forms), then split_tag_list.
std::vector<std::string> split_artist_names(std::string_view value);
// The trimmed, non-empty pieces of `text` cut at U+0000, "&", "/", ";", "|"
// and U+3001. Commas, middle dots and words such as "feat." do not cut.
std::vector<std::string> split_tag_list(std::string_view text);

// The values of an ID3v2 text frame body: its first byte selects the
// encoding of the rest (1 UTF-16 by byte-order mark, 2 UTF-16BE, 3 UTF-8
// with U+FFFD for bad sequences, anything else decode_legacy_text); the text
// is cut at U+0000, pieces trimmed, empty ones dropped.
std::vector<std::string> decode_id3_text_frame(std::string_view bytes);

enum class Utf16Order { little_endian, big_endian, by_mark };
// UTF-16 as UTF-8: a trailing odd byte is ignored, unpaired surrogates
// become U+FFFD. With by_mark every byte-order mark, wherever it stands, is
// dropped and sets the order of the units after it (little-endian before
// the first one).
std::string decode_utf16_text(std::string_view bytes, Utf16Order order);

// Tag bytes of undeclared encoding: valid UTF-8 as it is, else the first of
// Shift_JIS, EUC-KR and GBK that decodes cleanly, else one code point a byte
// (ISO-8859-1). Never fails.
std::string decode_legacy_text(std::string_view bytes);

// The bytes with every 0x00 that directly follows 0xFF dropped; the byte
// after a dropped one does not count as following 0xFF.
std::string remove_unsynchronisation(std::string_view bytes);

}  // namespace corvale::organize
