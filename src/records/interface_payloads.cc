#include "records/interface_payloads.h"

#include <cmath>

namespace corvale::records {

namespace {
// Stored sprite metadata, waveforms and batch notes are small; anything
// larger than this is not a file this program wrote.
constexpr size_t kMaxStoredPayloadBytes = size_t{64} << 20;
}  // namespace

std::string write_library_progress(const LibraryProgress& p) { return json::to_json(p); }

void write_sprite_meta(json::Writer& w, const SpriteMeta& meta) { json::write(w, meta); }

Result<SpriteMeta, json::JsonError> parse_sprite_meta(std::string_view text) {
  return json::from_json<SpriteMeta>(text, json::ReadOptions{.max_bytes = kMaxStoredPayloadBytes});
}

namespace {
struct WaveformWire {
  std::vector<float> peaks;
  uint64_t duration_ms = 0;
};
CORVALE_JSON_RECORD(WaveformWire, "WaveformInfo", CORVALE_FIELD(peaks), CORVALE_FIELD(duration_ms));
}  // namespace

void corvale_json_write(json::Writer& w, const WaveformInfo& info) {
  w.begin_object();
  w.key("peaks");
  w.begin_array();
  for (float p : info.peaks) w.write_f32(std::isfinite(p) ? p : 0.0f);
  w.end_array();
  w.key("duration_ms");
  w.write_u64(info.duration_ms);
  w.end_object();
}

json::Status corvale_json_read(json::Reader& r, WaveformInfo& info) {
  WaveformWire wire;
  TRY(json::read(r, wire));
  info.peaks = std::move(wire.peaks);
  info.duration_ms = wire.duration_ms;
  return {};
}

void write_waveform(json::Writer& w, const WaveformInfo& info) { corvale_json_write(w, info); }

Result<WaveformInfo, json::JsonError> parse_waveform(std::string_view text) {
  return json::from_json<WaveformInfo>(text,
                                       json::ReadOptions{.max_bytes = kMaxStoredPayloadBytes});
}

void write_skipped(json::Writer& w, const std::vector<Skipped>& skipped) {
  json::write(w, skipped);
}

Result<std::vector<Skipped>, json::JsonError> parse_skipped(std::string_view text) {
  return json::from_json<std::vector<Skipped>>(
      text, json::ReadOptions{.max_bytes = kMaxStoredPayloadBytes});
}

}  // namespace corvale::records
