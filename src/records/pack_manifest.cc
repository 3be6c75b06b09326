#include "records/pack_manifest.h"

namespace corvale::records {

std::string write_pack_manifest(const PackManifest& m) { return json::to_json_pretty(m); }

Result<PackManifest, json::JsonError> parse_pack_manifest(std::string_view bytes) {
  return json::from_json<PackManifest>(bytes, json::ReadOptions{.max_bytes = kMaxManifestBytes});
}

}  // namespace corvale::records
