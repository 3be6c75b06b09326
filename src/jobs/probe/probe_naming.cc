/*
 * Derives MIME types and a product code from strings alone, without opening a file or keeping
 * state. A file name is reduced to its lower-case extension and looked up in one table, a sniffed
 * container name is looked up in another, and path candidates are weighed against each other until
 * one code or none is left.
 */
#include "jobs/probe/probe_naming.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "base/ascii.h"
#include "base/utf8.h"
#include "scan/media_kind.h"

namespace corvale::jobs {

namespace {

// Keys must be lower case, because they are compared with the output of lower_extension.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kMimeByExtension{{
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"flac", "audio/flac"},
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"mkv", "video/x-matroska"},
    {"webm", "video/webm"},
}};

// Names are compared exactly, case included; one not listed gets the fallback of
// mime_for_sniffed_container.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kMimeByContainer{{
    {"flac", "audio/flac"},
    {"mp3", "audio/mpeg"},
    {"aac", "audio/aac"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
}};

}  // namespace

std::optional<std::string> lower_extension(std::string_view path) {
  const std::string_view name = scan::path_file_name(path);
  if (name.empty()) return std::nullopt;
  const std::optional<std::string_view> extension = scan::file_name_extension(name);
  if (!extension || extension->empty() || !is_well_formed_utf8(*extension)) return std::nullopt;
  return ascii_lower(*extension);
}

std::optional<std::string_view> mime_for_file_name(std::string_view path) {
  const std::optional<std::string> extension = lower_extension(path);
  if (!extension) return std::nullopt;
  const std::string& lower = *extension;
  for (const auto& [ext, mime] : kMimeByExtension) {
    // The view points into the static table, so it outlives `path`.
    if (ext == lower) return mime;
  }
  return std::nullopt;
}

std::string_view mime_for_sniffed_container(std::string_view container) {
  for (const auto& [name, mime] : kMimeByContainer) {
    if (name == container) return mime;
  }
  return "audio/mp4";
}

std::optional<std::string> unique_path_code(std::span<const catalog::CodeCandidate> candidates) {
  // A set, so that a code named by both folder and file counts once.
  std::set<std::string> codes;
  for (const catalog::CodeCandidate& c : candidates) {
    if (c.alternative_codes.empty() && catalog::is_strict_code(c.normalized_code)) {
      codes.insert(c.normalized_code);
    }
  }
  if (codes.size() != 1) return std::nullopt;
  const std::string& code = *codes.begin();
  // Candidates with alternatives never supply the code, they can only veto it. If RJ01234567 is
  // settled, one listing RJ01234567 and RJ01234568 agrees, while one listing only RJ01234568 gives
  // no result.
  for (const catalog::CodeCandidate& c : candidates) {
    if (c.alternative_codes.empty()) continue;
    if (std::find(c.alternative_codes.begin(), c.alternative_codes.end(), code) ==
        c.alternative_codes.end()) {
      return std::nullopt;
    }
  }
  return code;
}

}  // namespace corvale::jobs
