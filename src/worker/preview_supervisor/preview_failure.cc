#include "worker/preview_supervisor/preview_failure.h"

namespace corvale::worker {

std::string to_string(const PreviewFailure& failure) {
  switch (failure.kind) {
    case PreviewFailure::Kind::Busy: return std::string(kPreviewBusy);
    case PreviewFailure::Kind::Superseded: return std::string(kPreviewSuperseded);
    case PreviewFailure::Kind::Lost: return std::string(kPreviewFailedPrefix) + failure.text;
    case PreviewFailure::Kind::Start:
    case PreviewFailure::Kind::Refused: break;
  }
  return failure.text;
}

}  // namespace corvale::worker
