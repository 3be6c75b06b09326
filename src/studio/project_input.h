// What the interface sends for a new or changed subtitle project, and the
// checks it must pass before anything is written.
//
// JSON: an object with snake_case keys; `work_id`, `target_lang` and
// `rights` are required, the four texts default to "" and must be strings
// when present; a repeated key is refused, unknown keys are ignored.
//
//   TRY(validate_project_input(input));   // a coded StorageError on refusal
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json.h"
#include "storage/storage_error.h"

namespace corvale::studio {

struct ProjectInput {
  int64_t work_id = 0;
  std::string target_lang;
  std::string rights;
  std::string rights_note;
  std::string licensor;
  std::string translator;
  std::string reviewer;
};
CORVALE_JSON_RECORD(ProjectInput, "ProjectInput", CORVALE_FIELD(work_id),
                    CORVALE_FIELD(target_lang), CORVALE_FIELD(rights),
                    CORVALE_FIELD(rights_note).or_default(), CORVALE_FIELD(licensor).or_default(),
                    CORVALE_FIELD(translator).or_default(), CORVALE_FIELD(reviewer).or_default());

// Longest rights note, and longest licensor, translator and reviewer, in
// characters of the text as sent.
inline constexpr size_t kRightsNoteLimit = 1000;
inline constexpr size_t kNameLimit = 200;

// 2 to 8 bytes, each a lower-case ASCII letter or '-' ("zh-hant", "--").
bool is_lang_tag(std::string_view text);

// Exactly "draft", "review" or "final".
bool is_project_status(std::string_view text);

// The checks in order, the first failure decides: work id 1 or more and a
// language tag (INVALID_PROJECT); rights exactly "own_work", "licensed" or
// "personal" (INVALID_RIGHTS); a non-blank note for "licensed"
// (LICENSE_NOTE_REQUIRED); the note, then each name, within its limit
// (TOO_LONG). Nothing is trimmed or changed.
Result<void, storage::StorageError> validate_project_input(const ProjectInput& input);

}  // namespace corvale::studio
