// The envelope of a Configure request, {"Configure":{"config":…}}, around a
// configuration text that its own writer has already checked and written.
#pragma once  // Map: docs/architecture.md#worker

#include <string_view>

#include "json/writer.h"

namespace corvale::worker {

inline void write_configure_envelope(json::Writer& w, std::string_view config_json) {
  w.begin_object();
  w.key("Configure");
  w.begin_object();
  w.key("config");
  w.write_raw(config_json);
  w.end_object();
  w.end_object();
}

}  // namespace corvale::worker
