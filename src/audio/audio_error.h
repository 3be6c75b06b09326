// AudioError: the one error value of audio decoding and speech recognition.
// Each kind shows as a fixed prefix followed by its message:
//
//   kind       display
//   Io         "audio I/O: " + the system error's text
//   Decode     "audio decode: " + message
//   Invalid    "invalid audio data/configuration: " + message
//   Model      "Whisper model unavailable or invalid: " + message
//   Inference  "Whisper inference: " + message
//
//   return Err{AudioError::decode("missing audio track")};
#pragma once  // Map: docs/architecture.md#audio

#include <cstdint>
#include <string>

namespace corvale::audio {

enum class AudioErrorKind : uint8_t { Io, Decode, Invalid, Model, Inference };

struct AudioError {
  AudioErrorKind kind = AudioErrorKind::Decode;
  std::string message;

  static AudioError io(std::string m) { return {AudioErrorKind::Io, std::move(m)}; }
  static AudioError decode(std::string m) { return {AudioErrorKind::Decode, std::move(m)}; }
  static AudioError invalid(std::string m) { return {AudioErrorKind::Invalid, std::move(m)}; }
  static AudioError model(std::string m) { return {AudioErrorKind::Model, std::move(m)}; }
  static AudioError inference(std::string m) { return {AudioErrorKind::Inference, std::move(m)}; }

  friend bool operator==(const AudioError&, const AudioError&) = default;
};

// The display text: the kind's prefix followed by the message.
std::string to_string(const AudioError& e);

}  // namespace corvale::audio
