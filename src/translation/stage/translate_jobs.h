// What every statement about translate jobs shares: the key range that
// selects them (keys from "translate:" inclusive to "translate;" exclusive,
// ';' being the character after ':') and the two subtitle request conditions
// the claim, the lanes and the insert read, written against the alias `m` of
// media_item. The conditions are the job queue's own texts, so the subtitle
// queue and the translation stage never disagree on what is explicit or in
// focus.
#pragma once

#include <string_view>

#include "jobs/lease/queue_predicates.h"
#include "jobs/stage/stage_names.h"

namespace corvale::translation::stage {

inline constexpr std::string_view kTranslateKeyFirst = "translate:";
inline constexpr std::string_view kTranslateKeyEnd = "translate;";

// The job stage of translate jobs.
using jobs::kTranslateStage;

// The media is wanted and its request time differs from "subtitles.bulk_ms"
// (a NULL on either side counts as explicit).
inline constexpr std::string_view explicit_request_condition = jobs::explicit_request_clause;

// The media is wanted and is the focus, was requested explicitly, or shares
// its work with a focus media item.
inline constexpr std::string_view focus_set_condition = jobs::focus_clause;

}  // namespace corvale::translation::stage
