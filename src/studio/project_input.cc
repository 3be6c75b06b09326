/*
 * Checks a project request field by field and turns the first failure into a coded refusal,
 * reading only its arguments and changing nothing.
 */
#include "studio/project_input.h"

#include "studio/studio_codes.h"
#include "studio/studio_text.h"

namespace corvale::studio {

bool is_lang_tag(std::string_view text) {
  if (text.size() < 2 || text.size() > 8) return false;
  // The test is on bytes, so a multi-byte UTF-8 character fails here: "日本" is 6 bytes, passes the
  // length test and is refused.
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
  return true;
}

bool is_project_status(std::string_view text) {
  return text == "draft" || text == "review" || text == "final";
}

Result<void, storage::StorageError> validate_project_input(const ProjectInput& input) {
  auto refuse = [](std::string_view code) { return Err{storage::Refusal{code}}; };
  if (input.work_id < 1 || !is_lang_tag(input.target_lang)) return refuse(kInvalidProject);
  if (input.rights != "own_work" && input.rights != "licensed" && input.rights != "personal")
    return refuse(kInvalidRights);
  // With the other two rights an empty note passes.
  if (input.rights == "licensed" && is_blank(input.rights_note))
    return refuse(kLicenseNoteRequired);
  if (too_long(input.rights_note, kRightsNoteLimit) || too_long(input.licensor, kNameLimit) ||
      too_long(input.translator, kNameLimit) || too_long(input.reviewer, kNameLimit))
    return refuse(kTooLong);
  return {};
}

}  // namespace corvale::studio
