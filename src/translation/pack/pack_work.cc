/*
 * Brackets one run of pack work: an atomic busy flag admits a single run per handle, and the
 * outcome becomes the handle's phase before the flag is released.
 */
#include "translation/pack/pack_work.h"

#include <utility>

namespace corvale::translation {

PackOutcome begin_pack_work(PackHandle& pack) {
  if (pack.busy.exchange(true)) return Err{PackError{PackBusy{}}};
  pack.cancel.store(false);
  return {};
}

PackOutcome finish_pack_work(PackHandle& pack, PackOutcome outcome) {
  if (outcome.ok()) {
    set_pack_phase(pack, PackPhase::Idle, pack_total_bytes(pack.spec), std::nullopt);
  } else if (std::holds_alternative<PackCancelled>(outcome.error())) {
    set_pack_phase(pack, PackPhase::Idle, 0, std::nullopt);
  } else {
    set_pack_phase(pack, PackPhase::Failed, 0, to_string(outcome.error()));
  }
  return outcome;
}

PackOutcome end_pack_work(PackHandle& pack, PackOutcome outcome) {
  PackOutcome out = finish_pack_work(pack, std::move(outcome));
  // Cleared last: if it were released earlier, a new run could begin and then have its phase
  // overwritten by this outcome.
  pack.busy.store(false);
  return out;
}

}  // namespace corvale::translation
