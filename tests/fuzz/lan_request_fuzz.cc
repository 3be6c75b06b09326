// libFuzzer target for what the LAN server takes from a request: the head
// reader, the Host and token checks and the answer of serve_lan_request
// (the Range reader among it) for a track of a real 1000-byte file. An
// answer must be one of the server's statuses, a range must lie inside the
// file, and nothing but the right token opens the API. Run by
// scripts/fuzz.sh; the test suite replays corpus/lan_request
// (fuzz_replay_lan_request).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "http/http_head.h"
#include "lan/lan_server.h"

namespace {

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::string_view kHost = "192.168.1.20:41234";

std::filesystem::path& track_root() {
  static std::filesystem::path root;
  return root;
}

// A 1000-byte track in a folder of the process's own, made once and removed
// at exit.
corvale::lan::TrackCell& track_cell() {
  static corvale::lan::TrackCell* cell = [] {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("corvale-lan-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    track_root() = root;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(track_root(), ec);
    });
    const std::filesystem::path canonical = std::filesystem::canonical(root);
    std::ofstream(canonical / "track.mp3", std::ios::binary) << std::string(1000, 'x');
    auto* c = new corvale::lan::TrackCell();
    corvale::lan::NowPlaying track;
    track.title = "t";
    track.path = canonical / "track.mp3";
    track.root = canonical;
    track.mime = "audio/mpeg";
    track.gen = 1;
    track.lines = {{0, 10, "a", std::nullopt}};
    *c->lock() = track;
    return c;
  }();
  return *cell;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The Range reader alone on the whole input, for files of a few lengths.
  for (uint64_t length : {uint64_t{0}, uint64_t{1}, uint64_t{1000}}) {
    const lan::LanRangeChoice choice = lan::parse_lan_range(text, length);
    if (choice.kind == lan::LanRangeKind::part &&
        (choice.range.start > choice.range.end || choice.range.end >= length))
      std::abort();
  }

  auto head = http::parse_request_head(text);
  if (!head) return 0;
  (void)lan::lan_host_matches(*head, kHost);
  const bool has_token = lan::lan_request_has_token(*head, kToken);
  lan::LanAnswerCache cache;
  const http::HttpResponse answer = lan::serve_lan_request(*head, kToken, track_cell(), &cache);
  switch (answer.status) {
    case 200: case 206: case 403: case 404: case 409: case 416: case 500: break;
    default: std::abort();
  }
  const std::string_view path = std::string_view(head->target).substr(0, head->target.find('?'));
  const bool api = path.starts_with("/api/");
  // The API answers anything but 403/404 only with the token.
  if (api && answer.status != 403 && answer.status != 404 && !has_token) std::abort();
  if (answer.status == 206) {
    if (!answer.file || answer.file->length == 0 || answer.file->offset + answer.file->length > 1000)
      std::abort();
  }
  return 0;
}
