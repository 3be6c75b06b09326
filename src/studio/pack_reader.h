// Reading a subtitle pack that another user made (pack_writer.h): its
// manifest and its subtitle texts, checked to be a pack at all. The file
// is untrusted, so what it can make the reader hold is bounded.
//
//   auto pack = read_subtitle_pack(path);
//   for (const records::TrackPrint& t : pack->manifest.tracks)
//     pack->entries.at(t.subtitles[0]) ...
//
// Every entry is opened in directory order, so a damaged or encrypted entry
// of any name fails the read; only "manifest.json" and "tracks/..." entries
// of at most kPackEntryMaxBytes declared bytes are decompressed (the names
// of larger ones are kept in PackContents::too_large). Errors
// (refusals unless said): the I/O error when the file cannot be opened;
// "PACK_INVALID <description>" when it is no readable zip archive, holds
// more than kPackMaxEntries entries, two entries of one name, or its
// entries to read declare more than kPackMaxReadBytes in all; the zip reader's description alone (as
// InvalidConfiguration words) when an entry cannot be opened; "PACK_ENCODING" when an entry to read cannot
// be read whole, fails its checksum, inflates past its declared size or is
// not UTF-8; "PACK_NO_MANIFEST"; "PACK_MANIFEST <JSON reader's message>";
// "PACK_FORMAT" for a format not under "quillory-subtitle-pack/" or a
// language that is no language tag.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "base/result.h"
#include "json/error.h"
#include "records/pack_manifest.h"
#include "storage/storage_error.h"

namespace corvale::studio {

inline constexpr uint64_t kPackEntryMaxBytes = 8'388'608;
inline constexpr uint64_t kPackMaxEntries = 10'000;
inline constexpr uint64_t kPackMaxReadBytes = uint64_t{256} << 20;
inline constexpr std::string_view kPackFormatPrefix = "quillory-subtitle-pack/";

struct PackContents {
  // The manifest as read, except that of tracks naming one `file` only the
  // later one stays (in its own place), as with entries of one name: a
  // manifest that repeats a track does not repeat the import's work.
  records::PackManifest manifest;
  // Each entry read, by name (byte order), with its text; "manifest.json"
  // included.
  std::map<std::string, std::string> entries;
  // The names of the "tracks/..." entries left unread for declaring more
  // than kPackEntryMaxBytes, so that an import can name what it left out.
  std::set<std::string> too_large;
};

// The coded error "PACK_MANIFEST " + the reader's message.
storage::StorageError pack_manifest_error(const json::JsonError& error);

Result<PackContents, storage::StorageError> read_subtitle_pack(const std::string& path);

}  // namespace corvale::studio
