// LAN sharing records: the current track as the interface describes it
// (NowPlayingInput with its SubLine list, argument `track` of `lan_start` and
// `lan_update`) and where a phone reaches the server (LanInfo).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "json/json.h"

namespace corvale::records {

struct SubLine {
  uint64_t start_ms = 0;
  uint64_t end_ms = 0;
  std::string jp;
  std::optional<std::string> translation;
  friend bool operator==(const SubLine&, const SubLine&) = default;
};
CORVALE_JSON_RECORD(SubLine, "SubLine", CORVALE_FIELD(start_ms).rename("startMs"),
                    CORVALE_FIELD(end_ms).rename("endMs"), CORVALE_FIELD(jp),
                    CORVALE_FIELD(translation));

struct NowPlayingInput {
  int64_t media_id = 0;
  std::string title;
  uint64_t duration_ms = 0;
  std::vector<SubLine> lines;
  friend bool operator==(const NowPlayingInput&, const NowPlayingInput&) = default;
};
CORVALE_JSON_RECORD(NowPlayingInput, "NowPlayingInput", CORVALE_FIELD(media_id).rename("mediaId"),
                    CORVALE_FIELD(title), CORVALE_FIELD(duration_ms).rename("durationMs"),
                    CORVALE_FIELD(lines));

// Reads the track from the already parsed command argument.
Result<NowPlayingInput, json::JsonError> parse_now_playing(const json::Value& track);

struct LanInfo {
  std::string ip;
  uint16_t port = 0;
  std::string url;
  std::string token;
  friend bool operator==(const LanInfo&, const LanInfo&) = default;
};
CORVALE_JSON_RECORD(LanInfo, "LanInfo", CORVALE_FIELD(ip), CORVALE_FIELD(port), CORVALE_FIELD(url),
                    CORVALE_FIELD(token));

}  // namespace corvale::records
