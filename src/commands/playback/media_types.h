// What a media file is served as: the MIME type of a file name, and the type
// a playback source is served with (audio kept in a video container is
// sniffed by its first bytes).
//
//   mime_for_extension("Track01.MP3")            // "audio/mpeg"
//   playback_mime("/lib/a.mp4", "audio")         // "audio/mpeg" when it starts with ID3
#pragma once  // Map: docs/architecture.md#commands

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvale::commands::playback {

// The extension of the file name after its last ".", lower-cased in ASCII;
// none for "..", a name whose only dot is its first character, a name that
// ends in "." or an extension that is not valid UTF-8.
std::optional<std::string> lower_extension(const std::filesystem::path& path);

// The static MIME text of the file's extension; "application/octet-stream"
// for anything not in the table.
std::string_view mime_for_extension(const std::filesystem::path& path);

// The MIME type a playback source is served with: mime_for_extension,
// except that audio (kind exactly "audio") in a file named like a video is
// typed by its first four bytes: "ID3" or an MPEG frame sync "audio/mpeg",
// "RIFF" "audio/wav", anything else (also an unreadable file) "audio/mp4".
std::string_view playback_mime(const std::filesystem::path& path, std::string_view kind);

}  // namespace corvale::commands::playback
