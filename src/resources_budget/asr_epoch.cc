#include "resources_budget/asr_epoch.h"

namespace corvale::resources_budget {

bool AsrSetupEpoch::note_init_failure(AsrInitFailureMark* mark, bool run_flag) {
  if (!mark || !run_flag) return false;
  if (!mark->set()) advance();
  return true;
}

void AsrSetupEpoch::reset_after_pack_check(AsrInitFailureMark& mark) {
  mark.clear();
  advance();
}

AsrSetupEpoch& asr_setup_epoch() {
  static AsrSetupEpoch epoch;
  return epoch;
}

}  // namespace corvale::resources_budget
