/*
 * Writes a pace report as one JSON object, adding keys and values in a fixed order.
 */
#include "commands/translation/subtitle_pace.h"

#include "commands/command_errors.h"
#include "json/json.h"
#include "records/pace_records.h"

namespace corvale::commands::translation {

std::string serialize_pace(const requests::SubtitlePace& pace) {
  json::Writer w;
  w.begin_object();
  // write_speed_mode takes the key itself, while the other fields need a key call directly before
  // their value.
  records::write_speed_mode(w, "speed", pace.speed);
  w.key("target");
  json::write(w, pace.target);
  records::write_speed_mode(w, "effective", pace.effective);
  w.key("reason");
  write_optional_text(w, pace.reason);
  w.key("library_wide");
  w.write_bool(pace.facts.library_wide);
  w.key("background_only");
  w.write_bool(pace.facts.background_only);
  w.key("recent");
  // The names keep their order; an empty list is written as [].
  w.begin_array();
  for (const std::string& name : pace.facts.recent) w.write_string(name);
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace corvale::commands::translation
