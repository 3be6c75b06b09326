#include "translation/pack/pack_status.h"

#include "translation/pack/pack_files.h"
#include "translation/pack/pack_marker.h"

namespace corvale::translation {

records::PackProgress pack_progress_snapshot(const PackHandle& pack) {
  records::PackProgress out;
  out.total_bytes = pack_total_bytes(pack.spec);
  PackProgressRecord stored;
  {
    auto guard = pack.progress.lock();
    stored = *guard;
  }
  switch (stored.phase) {
    case PackPhase::Downloading:
    case PackPhase::Installing:
    case PackPhase::Verifying:
      out.state = pack_state_of(stored.phase);
      out.done_bytes = stored.done_bytes;
      out.error = std::move(stored.error);
      out.resumable = false;
      break;
    default:
      if (read_installed_pack(pack)) {
        out.state = records::PackState::Installed;
        out.done_bytes = out.total_bytes;
        out.error = std::nullopt;
        out.resumable = false;
      } else {
        out.done_bytes = pack_bytes_present(pack);
        out.resumable = out.done_bytes > 0;
        out.state = stored.phase == PackPhase::Failed ? records::PackState::Failed
                                                      : records::PackState::Missing;
        out.error = std::move(stored.error);
      }
  }
  out.percent = records::pack_percent(out.done_bytes, out.total_bytes);
  out.name = pack.spec.name;
  out.license = pack.spec.license;
  out.revision = pack.spec.revision;
  return out;
}

}  // namespace corvale::translation
