/*
 * Ranks the stored translations of a line twice over, once in C++ for rows already loaded and once
 * as SQL text for the database. Both forms must give the same order, so a change to classes or
 * tie-breaks belongs in both.
 */
#include "transcript/translation_rank.h"

namespace corvale::transcript {

// Once this suffix changes, rows stored under the former value fall from class 2 to class 3.
std::string current_machine_translation_revision(std::string_view builtin_pack_revision) {
  return std::string(builtin_pack_revision) + "+prompt2";
}

bool translation_counts(std::string_view model_revision) {
  return model_revision != kDisabledOwnTranslationRevision;
}

// "own-off" is not singled out here and would land in class 3, so callers filter with
// translation_counts first.
int translation_class(std::string_view model_revision,
                      std::optional<std::string_view> current_machine_revision) {
  if (model_revision == kOwnTranslationRevision) return 0;
  if (model_revision == kSidecarTranslationRevision) return 1;
  if (current_machine_revision && model_revision == *current_machine_revision) return 2;
  return 3;
}

bool translation_preferred(const RankedTranslation& a, const RankedTranslation& b,
                           std::optional<std::string_view> current_machine_revision) {
  const int ca = translation_class(a.model_revision, current_machine_revision);
  const int cb = translation_class(b.model_revision, current_machine_revision);
  // Lower class, then newer, then smaller revision text (byte order, as SQLite's BINARY).
  if (ca != cb) return ca < cb;
  if (a.created_ms != b.created_ms) return a.created_ms > b.created_ms;
  return a.model_revision < b.model_revision;
}

std::string translation_counts_sql(std::string_view alias) {
  return std::string(alias) + ".model_revision<>'own-off'";
}

// With NULL bound to the placeholder, the third WHEN matches nothing and machine rows fall to 3,
// as with an empty optional above.
std::string translation_rank_order_sql(std::string_view alias,
                                       std::string_view revision_placeholder) {
  const std::string a(alias);
  return "CASE " + a + ".model_revision WHEN 'own' THEN 0 WHEN 'sidecar' THEN 1 WHEN " +
         std::string(revision_placeholder) + " THEN 2 ELSE 3 END," + a + ".created_ms DESC," + a +
         ".model_revision";
}

const std::string& preferred_translation_sql() {
  // Built on the first call; the reference stays valid afterwards.
  static const std::string sql =
      "SELECT t.text FROM transcript_translation t WHERE t.span_id=?1 AND t.target_lang=?2 AND " +
      translation_counts_sql("t") + " ORDER BY " + translation_rank_order_sql("t", "?3") +
      " LIMIT 1";
  return sql;
}

}  // namespace corvale::transcript
