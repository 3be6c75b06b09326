// libFuzzer target for the waveform's direct path over mutated audio and
// video files: any file gives peaks within 0..1 (at most 800) or an error;
// the fallback is a stand-in that fails, so no tool is started. The first
// byte picks the file name's extension (the probe's hint). Run by
// scripts/fuzz.sh; the test suite replays corpus/preview_waveform
// (fuzz_replay_preview_waveform).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "scratch_input.h"
#include "worker/preview/waveform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::worker;
  if (size == 0) return 0;
  static const char* const kExtensions[] = {"wav", "mp3", "flac", "ogg", "m4a",
                                            "mp4", "mkv", "webm", ""};
  const char* ext = kExtensions[data[0] % 9];
  const std::string path =
      corvale::fuzz::write_scratch_input("corvale-fuzz-waveform", ext, data + 1, size - 1);
  auto wave = make_waveform(path, [](const std::string&) -> corvale::Result<Waveform, WorkerError> {
    return corvale::Err{protocol_error("no fallback")};
  });
  if (wave.ok()) {
    if (wave->peaks.size() > 800) std::abort();
    for (float v : wave->peaks)
      if (!(v >= 0.0f && v <= 1.0f)) std::abort();
  }
  ::unlink(path.c_str());
  return 0;
}
