// The install marker "installed.json": its presence with the current
// revision, the pack's file list and files of the listed sizes means the
// pack is installed. It is written only after every file was compared with
// its SHA-256 digest.
//
// Written with two-space indentation, one key per line, keys in the order
// revision, files (name, bytes, sha256), installed_ms, source; no final
// newline. Read strictly: one object, keys in any order, other keys skipped,
// a repeated key refused, all four keys required, only white space after it;
// a file above 65,536 bytes is not read.
//
//   if (read_installed_pack(pack)) ... usable
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "records/pack_spec.h"
#include "translation/pack/pack_handle.h"

namespace corvale::translation {

inline constexpr std::string_view kMarkerFileName = "installed.json";
inline constexpr size_t kMarkerMaxBytes = 65'536;

struct Marker {
  std::string revision;
  std::vector<records::MarkerFile> files;
  int64_t installed_ms = 0;  // Unix milliseconds at writing; 0 before 1970
  std::string source;        // "local" or "download"
  friend bool operator==(const Marker&, const Marker&) = default;
};
CORVALE_JSON_RECORD(Marker, "Marker", CORVALE_FIELD(revision), CORVALE_FIELD(files),
                    CORVALE_FIELD(installed_ms), CORVALE_FIELD(source));

// One entry per listed file, in list order, with the digest in ASCII lower case.
std::vector<records::MarkerFile> expected_marker_files(const records::PackSpec& spec);

// The marker's file text.
std::string write_marker(const Marker& marker);
// The marker in `text`; none for anything but one well-formed marker object
// followed by white space only.
std::optional<Marker> parse_marker(std::string_view text);

// The pack folder's marker, read up to the size limit; none when it is
// missing, unreadable, too large or malformed.
std::optional<Marker> read_marker_file(const std::filesystem::path& path);

// True only when the marker reads, names the pack's revision and exactly the
// expected file list (byte for byte), and every listed file is a regular
// file (links followed) of its size. Nothing is hashed.
bool read_installed_pack(const PackHandle& pack);

}  // namespace corvale::translation
