// Media kinds and file sniffing: which files the library takes in.
//
//   media_kind_for_extension("a/Track.MP3") == MediaKind::Audio
//   sniff_media_extension("clip.mp4") == "aac"   // an ADTS stream under a video name
//
// A file whose name says video but whose content is audio only (an MP3 or AAC
// stream, an MP4 container without a video track) is catalogued as audio:
// callers turn a video kind into audio when the sniff names a format.
//
// Everything here is a pure function of a path or an open descriptor and runs
// on any thread. File-system failures give the neutral answer (no kind, no
// sniff, an undetermined MP4 verdict); nothing is reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::scan {

enum class MediaKind { Image, Video, Audio };

// "image", "video" or "audio": the values of the catalogue's media_item.kind.
std::string_view media_kind_name(MediaKind kind);

// The final component of a path (trailing '/' ignored); empty when there is
// none or it is "." or "..".
std::string_view path_file_name(std::string_view path);
// The text after the last '.' of a file name; none without a '.', for a name
// whose only '.' is its first character, and (as an empty text) for a name
// ending in '.'.
std::optional<std::string_view> file_name_extension(std::string_view name);
// The file name without its extension (the whole name when it has none).
std::string_view file_name_stem(std::string_view name);

// Whether the path is an AppleDouble companion: a file whose name starts
// with "._" ("._01.mp3", the resource fork and Finder data macOS writes
// beside a file on foreign disks and into archives), or anything inside a
// "__MACOSX" folder (where ZIP archives made on macOS keep those
// companions). Such a file holds another file's metadata, never media.
bool is_apple_double_path(std::string_view path);

// The kind the file name's extension gives (ASCII case ignored):
//   image: jpg jpeg png gif webp; video: mp4 mov mkv webm;
//   audio: mp3 wav m4a ogg flac. Anything else, a name that is not valid
// UTF-8 in its extension, or an AppleDouble companion (is_apple_double_path)
// gives none.
std::optional<MediaKind> media_kind_for_extension(std::string_view path);

// True for the extensions "zip" and "7z" in any ASCII letter case.
bool is_zip_or_7z_extension(std::string_view extension);

// The audio format the first bytes of the file show: "mp3", "aac", "wav",
// "flac", "ogg", or "mp4" for an MP4-family container with no video track.
// Reads 12 bytes (plus MP4 box headers). Only regular files are read: the
// file is opened non-blocking and anything else (a FIFO, a device) gives none.
std::optional<std::string> sniff_media_extension(std::string_view path);

enum class Mp4Verdict { AudioOnly, HasVideo, Undetermined };

// The track verdict of an MP4-family file read through `fd` (positioned reads;
// the descriptor's offset is not used). At most one moov, 64 trak boxes, one
// mdia and hdlr per track, 4096 boxes examined per level.
Mp4Verdict probe_mp4_tracks(int fd);

struct BoxRange {
  uint64_t payload_start = 0;  // after the 8- or 16-byte header
  uint64_t end = 0;            // the box's end offset
  friend bool operator==(const BoxRange&, const BoxRange&) = default;
};

// The boxes of four-character `type` among the sibling boxes filling
// [start, end), in file order, at most `max_count`. Fails (none) on a read
// failure or a box whose size overruns `end` or is smaller than its header.
std::optional<std::vector<BoxRange>> find_mp4_boxes(int fd, uint64_t start, uint64_t end,
                                                    std::string_view type, size_t max_count);

}  // namespace corvale::scan
