// Records of the store metadata service: Creator (one credited person, stored
// as the creators_json column and sent to the interface) and DlsiteStatus
// (the fetcher's state, answer of `dlsite_status` and payload of
// `dlsite-progress`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json.h"

namespace corvale::records {

struct Creator {
  std::string role;
  std::string name;
  std::optional<std::string> id;
  friend bool operator==(const Creator&, const Creator&) = default;
};
CORVALE_JSON_RECORD(Creator, "Creator", CORVALE_FIELD(role), CORVALE_FIELD(name),
                    CORVALE_FIELD(id).or_default());

// Reads a creators_json text: a JSON array of Creator objects (or of arrays of
// their field values). One bad element fails the whole list.
Result<std::vector<Creator>, json::JsonError> parse_creators(std::string_view text);
// The list as JSON text (an empty list is "[]").
std::string write_creators(const std::vector<Creator>& creators);
// Writes the member `creators` of an object being written.
void write_creators_field(json::Writer& w, const std::vector<Creator>& creators);

enum class DlsiteState { Idle, Waiting, Running, Blocked };
CORVALE_JSON_ENUM(DlsiteState, "DlsiteState", "idle", "waiting", "running", "blocked");

struct DlsiteStatus {
  DlsiteState state = DlsiteState::Idle;
  uint64_t done = 0;
  uint64_t total = 0;
  uint64_t fetched = 0;
  uint64_t not_found = 0;
  uint64_t failed = 0;
  std::optional<int64_t> next_at_ms;
  std::optional<int64_t> blocked_until_ms;
  std::optional<std::string> last_error;
  friend bool operator==(const DlsiteStatus&, const DlsiteStatus&) = default;
};
CORVALE_JSON_RECORD(DlsiteStatus, "DlsiteStatus", CORVALE_FIELD(state), CORVALE_FIELD(done),
                    CORVALE_FIELD(total), CORVALE_FIELD(fetched),
                    CORVALE_FIELD(not_found).rename("notFound"), CORVALE_FIELD(failed),
                    CORVALE_FIELD(next_at_ms).rename("nextAtMs"),
                    CORVALE_FIELD(blocked_until_ms).rename("blockedUntilMs"),
                    CORVALE_FIELD(last_error).rename("lastError"));

std::string write_dlsite_status(const DlsiteStatus& s);

}  // namespace corvale::records
