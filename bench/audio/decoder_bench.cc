// Decoding and converting one hour of 44.1 kHz stereo MP3 and FLAC to
// 16 kHz mono, against the ffmpeg command line doing the same
// (`ffmpeg -i x -ac 1 -ar 16000 -f f32le -`) on the same files in the same
// run. The files are made once with ffmpeg (about half a minute).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/audio_stream.h"
#include "scratch_dir.h"

namespace {

const corvale::bench::ScratchDir& dir() {
  static const corvale::bench::ScratchDir d("corvale-audio-bench");
  return d;
}

// One hour of a slowly sweeping tone with noise, made once per format.
const std::string& hour_file(const std::string& ext) {
  static std::string mp3, flac;
  std::string& path = ext == "mp3" ? mp3 : flac;
  if (path.empty()) {
    path = dir().path() + "/hour." + ext;
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i "
        "\"aevalsrc=0.3*sin(2*PI*(300+200*sin(t/7))*t)+0.05*(random(0)-0.5)|"
        "0.3*sin(2*PI*(500+100*sin(t/5))*t):s=44100:d=3600\" " +
        std::string(ext == "mp3" ? "-c:a libmp3lame -b:a 128k " : "-c:a flac ") + path;
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
  return path;
}

void decode_with_stream(benchmark::State& state, const std::string& ext) {
  const std::string& path = hour_file(ext);
  for (auto _ : state) {
    auto stream = corvale::audio::open_audio_stream(path);
    if (!stream.ok()) {
      state.SkipWithError(to_string(stream.error()).c_str());
      return;
    }
    uint64_t samples = 0;
    for (;;) {
      auto block = corvale::audio::read_audio_block(*stream);
      if (!block.ok() || !*block) break;
      samples += (*block)->size();
    }
    benchmark::DoNotOptimize(samples);
  }
}

void decode_with_ffmpeg(benchmark::State& state, const std::string& ext) {
  const std::string& path = hour_file(ext);
  const std::string cmd =
      "ffmpeg -nostdin -v error -i " + path + " -ac 1 -ar 16000 -f f32le - > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  }
}

void BM_StreamMp3Hour(benchmark::State& s) { decode_with_stream(s, "mp3"); }
void BM_FfmpegMp3Hour(benchmark::State& s) { decode_with_ffmpeg(s, "mp3"); }
void BM_StreamFlacHour(benchmark::State& s) { decode_with_stream(s, "flac"); }
void BM_FfmpegFlacHour(benchmark::State& s) { decode_with_ffmpeg(s, "flac"); }

BENCHMARK(BM_StreamMp3Hour)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_FfmpegMp3Hour)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_StreamFlacHour)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_FfmpegFlacHour)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
