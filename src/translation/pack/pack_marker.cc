#include "translation/pack/pack_marker.h"

#include <sys/stat.h>

#include "base/ascii.h"
#include "base/capped_file.h"

namespace corvale::translation {
namespace {

json::Status read_marker_object(json::Reader& r, Marker& out) {
  TRY(r.begin_object("struct Marker"));
  bool seen[4] = {false, false, false, false};
  std::string_view key;
  while (TRY(r.next_key(key))) {
    int index = key == "revision" ? 0 : key == "files" ? 1 : key == "installed_ms" ? 2
              : key == "source"   ? 3
                                  : -1;
    if (index < 0) {
      TRY(r.skip_value());
      continue;
    }
    if (seen[index]) return Err{r.error_at(r.key_end(), "duplicate field")};
    seen[index] = true;
    switch (index) {
      case 0: TRY(r.read_string(out.revision)); break;
      case 1: TRY(records::parse_marker_file(r, out.files)); break;
      case 2: TRY(r.read_int(out.installed_ms, INT64_MIN, INT64_MAX, "i64")); break;
      default: TRY(r.read_string(out.source)); break;
    }
  }
  for (bool s : seen) {
    if (!s) return Err{r.error("missing field")};
  }
  return {};
}

}  // namespace

std::vector<records::MarkerFile> expected_marker_files(const records::PackSpec& spec) {
  std::vector<records::MarkerFile> out;
  out.reserve(spec.files.size());
  for (const records::PackFile& f : spec.files) {
    records::MarkerFile m{f.name, f.bytes, f.sha256};
    for (char& c : m.sha256) c = ascii_lower(c);
    out.push_back(std::move(m));
  }
  return out;
}

std::string write_marker(const Marker& marker) { return json::to_json_pretty(marker); }

std::optional<Marker> parse_marker(std::string_view text) {
  json::Reader r(text);
  Marker marker;
  if (!read_marker_object(r, marker).ok()) return std::nullopt;
  if (!r.finish().ok()) return std::nullopt;
  return marker;
}

std::optional<Marker> read_marker_file(const std::filesystem::path& path) {
  auto text = read_file_capped(path.string(), kMarkerMaxBytes + 1);
  if (!text.ok() || text->size() > kMarkerMaxBytes) return std::nullopt;
  return parse_marker(*text);
}

bool read_installed_pack(const PackHandle& pack) {
  const std::filesystem::path folder = pack_folder(pack);
  std::optional<Marker> marker = read_marker_file(folder / kMarkerFileName);
  if (!marker) return false;
  if (marker->revision != pack.spec.revision) return false;
  if (marker->files != expected_marker_files(pack.spec)) return false;
  for (const records::PackFile& f : pack.spec.files) {
    struct stat st;
    if (::stat((folder / f.name).c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != f.bytes) return false;
  }
  return true;
}

}  // namespace corvale::translation
