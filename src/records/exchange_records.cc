#include "records/exchange_records.h"

namespace corvale::records {

json::Status read_markers(json::Reader& r, std::vector<MarkerJson>& out) {
  return json::read(r, out);
}

json::Status read_fingerprints(json::Reader& r, std::vector<FingerprintJson>& out) {
  return json::read(r, out);
}

void write_markers_member(json::Writer& w, const std::vector<MarkerJson>& markers) {
  if (markers.empty()) return;
  w.key("markers");
  w.begin_array();
  for (const MarkerJson& m : markers) {
    w.begin_object();
    w.key("title");
    w.write_string(m.title);
    w.key("seconds");
    w.write_f64(m.seconds);
    if (m.end_seconds) {
      w.key("end_seconds");
      w.write_f64(*m.end_seconds);
    }
    if (m.primary_tag && !m.primary_tag->empty()) {
      w.key("primary_tag");
      w.write_string(*m.primary_tag);
    }
    if (!m.tags.empty()) {
      w.key("tags");
      json::write(w, m.tags);
    }
    w.end_object();
  }
  w.end_array();
}

void write_fingerprints_member(json::Writer& w, const std::vector<FingerprintJson>& prints) {
  if (prints.empty()) return;
  w.key("fingerprints");
  json::write(w, prints);
}

}  // namespace corvale::records
