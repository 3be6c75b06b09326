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

bool asr_epoch_changed(uint64_t snapshot) { return asr_setup_epoch().changed_since(snapshot); }

bool note_asr_init_failure(AsrInitFailureMark* mark, bool run_flag) {
  return asr_setup_epoch().note_init_failure(mark, run_flag);
}

}  // namespace corvale::resources_budget
