// The lists inside an exported scene file: time markers (MarkerJson) and
// content fingerprints (FingerprintJson). Scene files are written in the
// pretty form; every key of these records may be missing on reading.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/json.h"

namespace corvale::records {

struct MarkerJson {
  std::string title;
  double seconds = 0.0;
  std::optional<double> end_seconds;
  std::optional<std::string> primary_tag;
  std::vector<std::string> tags;
  friend bool operator==(const MarkerJson&, const MarkerJson&) = default;
};
CORVALE_JSON_RECORD(MarkerJson, "MarkerJson", CORVALE_FIELD(title).or_default(),
                    CORVALE_FIELD(seconds).or_default(), CORVALE_FIELD(end_seconds).or_default(),
                    CORVALE_FIELD(primary_tag).or_default(), CORVALE_FIELD(tags).or_default());

struct FingerprintJson {
  std::string type;
  std::string fingerprint;
  friend bool operator==(const FingerprintJson&, const FingerprintJson&) = default;
};
CORVALE_JSON_RECORD(FingerprintJson, "FingerprintJson", CORVALE_FIELD(type).or_default(),
                    CORVALE_FIELD(fingerprint).or_default());

// List readers for the members `markers` and `fingerprints`.
json::Status read_markers(json::Reader& r, std::vector<MarkerJson>& out);
json::Status read_fingerprints(json::Reader& r, std::vector<FingerprintJson>& out);

// Member writers for a scene file under way. Nothing is written for an empty
// list; a marker leaves out an absent end, an absent or empty primary tag and
// an empty tag list.
void write_markers_member(json::Writer& w, const std::vector<MarkerJson>& markers);
void write_fingerprints_member(json::Writer& w, const std::vector<FingerprintJson>& prints);

}  // namespace corvale::records
