// pack_progress_snapshot: the status record of a pack as the interface sees
// it (the payload of `translation-pack` and `asr-pack`, and the `pack`
// member of the translation status).
//
// While download, install or verification runs, the stored phase, done bytes
// and error are reported as they are. Otherwise the disk decides: an
// installed pack (marker check) reads installed with all its bytes; any
// other reads failed when the last work failed, else missing, with the bytes
// present and `resumable` when there are any. Reads only metadata and the
// marker; nothing is hashed.
#pragma once

#include "records/pack_progress.h"
#include "translation/pack/pack_handle.h"

namespace corvale::translation {

records::PackProgress pack_progress_snapshot(const PackHandle& pack);

}  // namespace corvale::translation
