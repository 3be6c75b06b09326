// Which stored translation of a transcript line is shown, shared by every
// reader that picks one translation per line and language (the transcript
// listing of the player and the transcript export), so that both always
// show the same text.
//
// A translation row counts unless its model revision is "own-off" (an own
// translation the user switched off). Among the rows that count, for one
// line and one language, the preferred row is, in this order:
//   1. the user's own translation ("own");
//   2. a translation taken from a subtitle file beside the media ("sidecar");
//   3. a machine translation of the current machine-translation revision;
//   4. any other machine translation;
// newest created_ms first within each class, then model revision in
// ascending byte order (the table's key makes the order total).
//
//   "SELECT text FROM transcript_translation t WHERE t.span_id=?1 AND t.target_lang=?2 AND "
//     + translation_counts_sql("t") + " ORDER BY " + translation_rank_order_sql("t", "?3")
//     + " LIMIT 1"       // ?3: the current revision, or NULL when the caller has none
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvale::transcript {

inline constexpr std::string_view kOwnTranslationRevision = "own";
inline constexpr std::string_view kSidecarTranslationRevision = "sidecar";
inline constexpr std::string_view kDisabledOwnTranslationRevision = "own-off";

// The current machine-translation revision: the built-in translation pack's
// revision followed by "+prompt2".
std::string current_machine_translation_revision(std::string_view builtin_pack_revision);

// Whether a translation of this model revision is ever shown or searched.
bool translation_counts(std::string_view model_revision);

// The class of a translation (0 best .. 3); `current_machine_revision` none
// means no machine revision is preferred over another.
int translation_class(std::string_view model_revision,
                      std::optional<std::string_view> current_machine_revision);

struct RankedTranslation {
  std::string_view model_revision;
  int64_t created_ms = 0;
};

// True when `a` is preferred over `b` (a strict weak order, best first).
bool translation_preferred(const RankedTranslation& a, const RankedTranslation& b,
                           std::optional<std::string_view> current_machine_revision);

// The SQL condition that a translation row under `alias` counts.
std::string translation_counts_sql(std::string_view alias);

// ORDER BY terms that put the preferred row of `alias` first; `revision_placeholder`
// is the placeholder ("?3") bound to the current machine revision or NULL.
std::string translation_rank_order_sql(std::string_view alias,
                                       std::string_view revision_placeholder);

// The statement that reads the preferred translation text of one line and
// language: ?1 the span id, ?2 the language, ?3 the current machine
// revision or NULL. No row: the line has no counted translation in it.
const std::string& preferred_translation_sql();

}  // namespace corvale::transcript
