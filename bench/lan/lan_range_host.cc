// Hosts the LAN server on 127.0.0.1 for an outside load tool: serves the
// file named on the command line as the current track (its folder as the
// library root), with the limits the program runs with, prints
// "<port> <audio path with token>" on one line, and serves until its
// standard input closes. range_vs_nginx.py drives it.
//
//   bench_lan_range_host /tmp/x/track.mp3   # 41234 /api/audio?token=...
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "lan/lan_server.h"

int main(int argc, char** argv) {
  using namespace corvale;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::canonical(argv[1], ec);
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", argv[1], ec.message().c_str());
    return 2;
  }
  auto cell = std::make_shared<lan::TrackCell>();
  lan::NowPlaying track;
  track.title = "bench";
  track.path = file;
  track.root = file.parent_path();
  track.mime = "audio/mpeg";
  track.gen = 1;
  *cell->lock() = track;
  lan::LanNetwork network = lan::system_lan_network();
  network.address = []() -> Result<lan::Ipv4, std::string> { return lan::Ipv4{127, 0, 0, 1}; };
  auto started = lan::start_lan_server(cell, network, lan::lan_server_options());
  if (!started.ok()) {
    std::fprintf(stderr, "start: %s\n", std::string(lan::to_string(started.error())).c_str());
    return 1;
  }
  lan::LanServer server = std::move(started).value();
  std::printf("%u /api/audio?token=%s\n", static_cast<unsigned>(server.info.port),
              server.info.token.c_str());
  std::fflush(stdout);
  char buffer[256];
  while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  lan::stop_lan_server(server);
  return 0;
}
