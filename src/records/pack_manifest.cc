#include "records/pack_manifest.h"

namespace corvale::records {

std::string write_pack_manifest(const PackManifest& m) { return json::to_json_pretty(m); }

void write_pack_tracks(json::Writer& w, const std::vector<TrackPrint>& tracks) {
  w.key("tracks");
  json::write(w, tracks);
}

Result<PackManifest, json::JsonError> parse_pack_manifest(std::string_view bytes) {
  return json::from_json<PackManifest>(bytes, json::ReadOptions{.max_bytes = kMaxManifestBytes});
}

json::Status read_track_prints(json::Reader& r, std::vector<TrackPrint>& out) {
  return json::read(r, out);
}

}  // namespace corvale::records
