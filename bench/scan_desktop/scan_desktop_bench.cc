// The first scan of a library as the desktop program runs it: desktop
// set-up with every background service, the library's three roots chosen
// through the folder picker by a `choose_roots` call routed as the page
// sends it, worker roles started from the real executable, then the walks,
// the link thread's probes and the drains of the roots' probe jobs, until
// the last root's scan has completed and no probe job waits.
//
// The library (CORVALE_SCAN_DESKTOP_FOLDERS code folders, 330 by default,
// spread over three roots): in each, 4 WAV tracks (8 kHz, mono, 8-bit, 4 to
// 30 s of a tone with noise), 3 MP3 tracks (12 to 70 s, made once by ffmpeg
// and made distinct by an ID3v1 tag), a 320x320 PNG cover, a 480x360 JPEG
// page (every picture different) and a text file; 9 media files a folder.
// CORVALE_BENCH_DIR keeps the generated library for the next run.
//
// The program's executable for the worker roles: CORVALE_EXECUTABLE, else
// the one this build made.
//
// Counters: walk_s (the roots' walks, each from its scan's start until the
// scan first reports probe jobs waiting after its walk, summed), idle_s
// (from the call until the last root's scan completed and no probe job
// waits), drain_s (idle_s less walk_s), drain_jobs_per_s (jobs probed after
// the walks over drain_s), jobs_per_s (every probe job over idle_s),
// idle_over_walk, left_queued (must be 0), media.
//
//   CORVALE_SCAN_DESKTOP_FOLDERS=1000 bench_scan_desktop
#include <benchmark/benchmark.h>
#include <png.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg_run.h"
#include "image/convert.h"
#include "image/picture.h"
#include "jobs/probe/probe_queue.h"
#include "json/json.h"
#include "records/interface_payloads.h"
#include "scratch_dir.h"
#include "shell/backend/command_backend.h"
#include "shell/command_channel.h"
#include "shell/file_picker.h"
#include "shell/setup.h"
#include "storage/connection.h"
#include "storage/storage.h"

namespace corvale::bench {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr int kRoots = 3;
constexpr int kMediaPerFolder = 9;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_scan_desktop: %s\n", what.c_str());
  std::exit(1);
}

int folder_count() {
  const char* env = std::getenv("CORVALE_SCAN_DESKTOP_FOLDERS");
  const int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : 330;
}

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

const ScratchDir& scratch() {
  static const ScratchDir dir("corvale-bench-scan-desktop");
  return dir;
}

// The folder the library is made in: kept under CORVALE_BENCH_DIR, else
// the scratch folder.
std::string library_base() {
  const char* kept = std::getenv("CORVALE_BENCH_DIR");
  if (kept && *kept) return std::string(kept) + "/scan-desktop-" + std::to_string(folder_count());
  return scratch().path() + "/library";
}

void put_le(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A small generator, so that every file's bytes differ.
struct Noise {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
  }
};

// `seconds` of an 8 kHz, mono, 8-bit PCM tone with noise.
std::string wav_bytes(int seconds, uint32_t seed) {
  const uint32_t data = static_cast<uint32_t>(seconds) * 8'000;
  std::string out = "RIFF";
  put_le(out, 36 + data, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 1, 2);
  put_le(out, 1, 2);
  put_le(out, 8'000, 4);
  put_le(out, 8'000, 4);
  put_le(out, 1, 2);
  put_le(out, 8, 2);
  out += "data";
  put_le(out, data, 4);
  Noise noise{seed};
  for (uint32_t i = 0; i < data; ++i)
    out.push_back(static_cast<char>(128 + ((i / 9) % 2 ? 40 : -40) + (noise.next() % 16)));
  return out;
}

// An ID3v1 tag naming the copy, so that copies of one MP3 differ.
std::string id3v1_tag(const std::string& title) {
  std::string tag = "TAG" + title.substr(0, 30);
  tag.resize(128, '\0');
  return tag;
}

image::Picture pattern(uint32_t width, uint32_t height, uint32_t seed) {
  image::Picture p = image::blank_picture(width, height, image::Channels::Rgb, 8);
  Noise noise{seed};
  const uint32_t a = seed % 7 + 1, b = seed % 5 + 2;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* px = &p.data[(static_cast<size_t>(y) * width + x) * 3];
      px[0] = static_cast<uint8_t>(x * a + y);
      px[1] = static_cast<uint8_t>(y * b + (seed & 0xFF));
      px[2] = static_cast<uint8_t>((x ^ y) + (noise.next() & 0x0F));
    }
  }
  return p;
}

std::string png_bytes(const image::Picture& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = p.width;
  image.height = p.height;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, p.data.data(), 0, nullptr))
    die("png size");
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, p.data.data(), 0, nullptr))
    die("png write");
  out.resize(size);
  return out;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The three roots, made once (a marker file says the tree is whole).
const std::vector<std::string>& library_roots() {
  static const std::vector<std::string> roots = [] {
    const std::string base = library_base();
    std::vector<std::string> out;
    for (int r = 0; r < kRoots; ++r) out.push_back(base + "/root-" + std::to_string(r + 1));
    if (fs::exists(base + "/.complete")) return out;
    fs::remove_all(base);
    fs::create_directories(base + "/templates");
    const std::string ffmpeg = env_or("FFMPEG", FFMPEG_EXE);
    const int mp3_seconds[] = {12, 25, 40, 70};
    std::vector<std::string> mp3s;
    for (int s : mp3_seconds) {
      const std::string out_path = base + "/templates/" + std::to_string(s) + ".mp3";
      if (!run_ffmpeg(ffmpeg, {"-f", "lavfi", "-i",
                               "sine=frequency=" + std::to_string(220 + s) +
                                   ":duration=" + std::to_string(s),
                               "-ac", "1", "-ar", "22050", "-b:a", "32k", out_path}))
        die("ffmpeg could not make " + out_path);
      mp3s.push_back(read_file(out_path));
    }
    const int folders = folder_count();
    for (int i = 0; i < folders; ++i) {
      const std::string folder = out[static_cast<size_t>(i % kRoots)] + "/RJ" +
                                 std::to_string(10'000'000 + i) + " Work " + std::to_string(i);
      fs::create_directories(folder);
      const uint32_t seed = static_cast<uint32_t>(i) * 97u + 13u;
      int track = 1;
      for (int k = 0; k < 4; ++k, ++track) {
        write_file(folder + "/0" + std::to_string(track) + " track.wav",
                   wav_bytes(4 + (i * 7 + k * 11) % 27, seed + static_cast<uint32_t>(k)));
      }
      for (int k = 0; k < 3; ++k, ++track) {
        const std::string& mp3 = mp3s[static_cast<size_t>(i + k) % mp3s.size()];
        write_file(folder + "/0" + std::to_string(track) + " track.mp3",
                   mp3 + id3v1_tag("work " + std::to_string(i) + " track " + std::to_string(track)));
      }
      write_file(folder + "/cover.png", png_bytes(pattern(320, 320, seed)));
      auto jpeg = image::encode_jpeg(pattern(480, 360, seed + 1), 80, image::ChromaSampling::Half);
      if (!jpeg.ok()) die(jpeg.error());
      write_file(folder + "/page 1.jpg", *jpeg);
      write_file(folder + "/readme.txt", "Work " + std::to_string(i) + "\n");
    }
    write_file(base + "/.complete", "");
    return out;
  }();
  return roots;
}

// The picker answers the library's roots.
class RootsPicker : public shell::FilePicker {
 public:
  explicit RootsPicker(std::vector<std::string> roots) : roots_(std::move(roots)) {}
  std::vector<std::string> choose_folders(const std::string&, bool) override { return roots_; }
  std::vector<std::string> choose_files(const std::string&, bool,
                                        const std::vector<shell::FileFilter>&) override {
    return {};
  }
  std::optional<std::string> choose_save_file(const std::string&,
                                              const shell::FileFilter&) override {
    return std::nullopt;
  }

 private:
  std::vector<std::string> roots_;
};

// Every library progress the backend publishes, with the time it came.
class ProgressSink : public shell::EventSink {
 public:
  struct Seen {
    SteadyClock::time_point at;
    records::LibraryProgress progress;
  };
  void emit(std::string_view name, std::string payload) override {
    if (name != "library-progress") return;
    auto progress = json::from_json<records::LibraryProgress>(payload);
    if (!progress.ok()) return;
    std::lock_guard lock(mu_);
    seen_.push_back({SteadyClock::now(), std::move(progress).value()});
    cv_.notify_all();
  }
  // Waits until `done` holds for what was seen, or the limit passes.
  template <class Done>
  bool wait(Done done, std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return done(seen_); });
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Seen> seen_;
};

bool every_root_done(const std::vector<ProgressSink::Seen>& seen, size_t roots) {
  std::map<int64_t, bool> completed;
  for (const auto& s : seen) {
    if (s.progress.root_id && s.progress.status == records::LibraryStatus::Completed)
      completed[*s.progress.root_id] = true;
    if (s.progress.status == records::LibraryStatus::Failed)
      die("a scan failed: " + s.progress.error.value_or(""));
  }
  if (completed.size() < roots || seen.empty()) return false;
  const auto& last = seen.back().progress;
  return last.status == records::LibraryStatus::Completed && last.pending == 0 &&
         last.queued_roots.empty();
}

int64_t count(const storage::Storage& s, const char* sql) {
  auto lease = storage::lease_read_connection(s.read_pool(), "bench_scan_desktop.count");
  if (!lease.ok()) die(storage::to_string(lease.error()));
  auto n = storage::query_int64(lease->connection(), sql);
  if (!n.ok()) die(storage::to_string(n.error()));
  return *n;
}

void BM_DesktopFirstScan(benchmark::State& state) {
  const std::vector<std::string>& roots = library_roots();
  const int64_t media = static_cast<int64_t>(folder_count()) * kMediaPerFolder;
  double walk_s = 0, idle_s = 0, drain_s = 0, drain_rate = 0, rate = 0;
  int64_t left = 0, probed = 0;
  int iteration = 0;
  for (auto _ : state) {
    const std::string run = scratch().path() + "/run-" + std::to_string(iteration++);
    RootsPicker picker(roots);
    shell::SetupEnvironment env;
    env.data_dir = run + "/data/com.quillory.organizer";
    env.resource_dir = run + "/res";
    env.own_executable = env_or("CORVALE_EXECUTABLE", CORVALE_EXE);
    env.file_picker = &picker;
    ProgressSink sink;
    shell::DesktopCommandLayer layer = shell::desktop_command_layer();
    auto outcome = shell::run_desktop_setup(
        env, layer.backend, layer.services, sink,
        [](const std::string& line) { std::fprintf(stderr, "set-up: %s\n", line.c_str()); });
    if (!outcome.ok()) die(outcome.error().message);
    if (outcome->already_running || !outcome->storage) die("the catalogue is taken");
    const storage::Storage storage = *outcome->storage;

    shell::CommandRouter router(outcome->backend.dispatcher, nullptr);
    const shell::MessageSource page{"corvale://localhost/index.html", true};
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::string> answer;
    const auto start = SteadyClock::now();
    router.route(page, R"({"cmd":"choose_roots","args":{}})", [&](std::string envelope) {
      std::lock_guard lock(mu);
      answer = std::move(envelope);
      cv.notify_all();
    });
    {
      std::unique_lock lock(mu);
      if (!cv.wait_for(lock, std::chrono::seconds(120), [&] { return answer.has_value(); }))
        die("choose_roots did not answer");
      if (answer->find("\"ok\":true") == std::string::npos) die("choose_roots: " + *answer);
    }
    if (!sink.wait([&](const auto& seen) { return every_root_done(seen, roots.size()); },
                   std::chrono::seconds(900)))
      die("the scans did not complete");
    auto waiting = jobs::waiting_probe_jobs(storage, std::nullopt);
    const auto end = SteadyClock::now();
    if (!waiting.ok()) die(storage::to_string(waiting.error()));

    // Each root's walk: from its scan's first "running" to its first report
    // of probe jobs waiting (its drain's start).
    struct Span {
      std::optional<SteadyClock::time_point> began, walked, done;
      uint64_t probed_at_walk = 0, probed = 0;
    };
    std::map<int64_t, Span> spans;
    for (const auto& s : sink.seen()) {
      if (!s.progress.root_id) continue;
      Span& span = spans[*s.progress.root_id];
      if (s.progress.status == records::LibraryStatus::Running) {
        if (!span.began) span.began = s.at;
        if (!span.walked && s.progress.probe_total > 0) {
          span.walked = s.at;
          span.probed_at_walk = s.progress.probed;
        }
      } else if (s.progress.status == records::LibraryStatus::Completed && !span.done) {
        span.done = s.at;
        span.probed = s.progress.probed;
      }
    }
    walk_s = 0;
    uint64_t after_walk = 0;
    uint64_t all = 0;
    for (const auto& [root, span] : spans) {
      if (!span.began || !span.done) continue;
      const SteadyClock::time_point walked = span.walked.value_or(*span.done);
      walk_s += std::chrono::duration<double>(walked - *span.began).count();
      after_walk += span.probed - span.probed_at_walk;
      all += span.probed;
    }
    idle_s = std::chrono::duration<double>(end - start).count();
    drain_s = idle_s - walk_s;
    drain_rate = drain_s > 0 ? static_cast<double>(after_walk) / drain_s : 0;
    rate = static_cast<double>(all) / idle_s;
    left = static_cast<int64_t>(*waiting);
    probed = count(storage, "SELECT count(*) FROM job WHERE stage='scan' AND state='done'");
    if (probed < media) state.SkipWithError("not every media file was probed");
    if (outcome->backend.shutdown) outcome->backend.shutdown();
  }
  state.counters["media"] = static_cast<double>(media);
  state.counters["probed"] = static_cast<double>(probed);
  state.counters["walk_s"] = walk_s;
  state.counters["idle_s"] = idle_s;
  state.counters["drain_s"] = drain_s;
  state.counters["drain_jobs_per_s"] = drain_rate;
  state.counters["jobs_per_s"] = rate;
  state.counters["idle_over_walk"] = walk_s > 0 ? idle_s / walk_s : 0;
  state.counters["left_queued"] = static_cast<double>(left);
}
BENCHMARK(BM_DesktopFirstScan)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace corvale::bench
