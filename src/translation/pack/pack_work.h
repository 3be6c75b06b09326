// The protocol of pack work (a download, an install from a folder): take the
// busy flag with one atomic swap ("PACK_BUSY" when it was taken: nothing
// else is touched and nothing is emitted), lower the cancel flag, run, hand
// the outcome to finish_pack_work, and only then clear the busy flag.
//
//   if (auto taken = begin_pack_work(*pack); !taken) co_return taken;
//   Result<void, PackError> outcome = co_await do_the_work(pack);
//   co_return end_pack_work(*pack, std::move(outcome));
#pragma once

#include "base/result.h"
#include "translation/pack/pack_error.h"
#include "translation/pack/pack_handle.h"

namespace corvale::translation {

using PackOutcome = Result<void, PackError>;

// Takes the busy flag and clears the cancel flag; PackBusy when the flag
// was already set.
PackOutcome begin_pack_work(PackHandle& pack);

// Publishes the end of pack work: success gives idle with all bytes done,
// a cancel idle with 0 bytes, any other error failed with 0 bytes and the
// error's display text. Returns the outcome unchanged.
PackOutcome finish_pack_work(PackHandle& pack, PackOutcome outcome);

// finish_pack_work, then the busy flag cleared.
PackOutcome end_pack_work(PackHandle& pack, PackOutcome outcome);

}  // namespace corvale::translation
