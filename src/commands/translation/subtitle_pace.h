// The subtitle pace's answer (commands subtitle_pace and set_subtitle_pace):
// the report of the queue module (translation/requests/pace_pass.h) as the
// interface reads it.
//
//   auto pace = co_await requests::report_subtitle_pace(storage, steps);
//   std::string text = serialize_pace(*pace);
#pragma once

#include <string>

#include "translation/requests/pace_pass.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;

// The JSON object with the keys speed, target, effective, reason,
// library_wide, background_only, recent in this order.
std::string serialize_pace(const requests::SubtitlePace& pace);

}  // namespace corvale::commands::translation
