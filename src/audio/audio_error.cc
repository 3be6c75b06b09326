#include "audio/audio_error.h"

#include <string_view>

namespace corvale::audio {

std::string to_string(const AudioError& e) {
  std::string_view prefix = "audio decode: ";
  switch (e.kind) {
    case AudioErrorKind::Io: prefix = "audio I/O: "; break;
    case AudioErrorKind::Decode: prefix = "audio decode: "; break;
    case AudioErrorKind::Invalid: prefix = "invalid audio data/configuration: "; break;
    case AudioErrorKind::Model: prefix = "Whisper model unavailable or invalid: "; break;
    case AudioErrorKind::Inference: prefix = "Whisper inference: "; break;
  }
  return std::string(prefix) + e.message;
}

}  // namespace corvale::audio
