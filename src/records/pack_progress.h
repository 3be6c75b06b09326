// The state of a downloadable model pack as the interface shows it:
// PackProgress (event payload of `translation-pack` and `asr-pack`, and the
// `pack` member of the translation status) and ServiceStatus (the `asr`
// member of the translation status).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/json.h"

namespace corvale::records {

enum class PackState { Missing, Downloading, Installing, Verifying, Installed, Failed };
CORVALE_JSON_ENUM(PackState, "PackState", "missing", "downloading", "installing", "verifying",
                  "installed", "failed");

struct PackProgress {
  PackState state = PackState::Missing;
  uint64_t done_bytes = 0;
  uint64_t total_bytes = 0;
  uint8_t percent = 0;
  bool resumable = false;
  std::optional<std::string> error;
  std::string name;
  std::string license;
  std::string revision;
};
CORVALE_JSON_RECORD(PackProgress, "PackProgress", CORVALE_FIELD(state), CORVALE_FIELD(done_bytes),
                    CORVALE_FIELD(total_bytes), CORVALE_FIELD(percent), CORVALE_FIELD(resumable),
                    CORVALE_FIELD(error), CORVALE_FIELD(name), CORVALE_FIELD(license),
                    CORVALE_FIELD(revision));

// The state as its lower-case word.
std::string_view pack_state_word(PackState s);

// min(done, total) * 100 / total, rounded down; 0 when total is 0.
uint8_t pack_percent(uint64_t done_bytes, uint64_t total_bytes);

struct ServiceStatus {
  PackProgress pack;
  bool enabled = false;
  bool default_enabled = false;
  bool active = false;
  bool unusable = false;
};
CORVALE_JSON_RECORD(ServiceStatus, "ServiceStatus", CORVALE_FIELD(pack), CORVALE_FIELD(enabled),
                    CORVALE_FIELD(default_enabled), CORVALE_FIELD(active), CORVALE_FIELD(unusable));

// The event payload: an object value whose keys are written sorted by bytes.
json::Value write_pack_progress(const PackProgress& p);
// The member `pack` of an object being written (declaration order).
void write_pack_status(json::Writer& w, const PackProgress& p);
// The member `asr` of an object being written.
void write_service_status(json::Writer& w, const ServiceStatus& s);

}  // namespace corvale::records
