// libFuzzer target for the audio decoder: any file either fails to open or
// reads to its end (or to an error) with every handed-out sample finite and
// blocks of 1 to 4,096 samples. The first byte picks the file name's
// extension (the probe's hint). Run by scripts/fuzz.sh; the test suite
// replays corpus/audio_decoder (fuzz_replay_audio_decoder).
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/audio_stream.h"
#include "scratch_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kExtensions[] = {"wav", "mp3", "flac", "ogg", "m4a", "aac", ""};
  const char* ext = kExtensions[data[0] % 7];
  const std::string path =
      corvale::fuzz::write_scratch_input("corvale-fuzz-audio", ext, data + 1, size - 1);

  auto stream = corvale::audio::open_audio_stream(path);
  if (!stream.ok()) return 0;
  // A small input can still claim a long stream (a FLAC frame of one
  // constant value stands for thousands of samples). 16 blocks (4 s at
  // 16 kHz) reach every state of the reader: the converter's delay, skipped
  // packets, the undecodable-share check after 200 packets, the end; more
  // only repeats them at the converter's cost.
  for (int i = 0; i < 16; ++i) {
    auto block = corvale::audio::read_audio_block(*stream);
    if (!block.ok() || !*block) break;
    if ((*block)->empty() || (*block)->size() > 4096) std::abort();
    for (float v : **block) {
      if (!std::isfinite(v)) std::abort();
    }
  }
  ::unlink(path.c_str());
  return 0;
}
