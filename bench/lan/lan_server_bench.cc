// The LAN server serving a 1 GiB file to 1 and 8 parallel clients over
// loopback, against Debian's nginx with sendfile serving the same file in
// the same run (started here on a free loopback port; its rows are skipped
// when nginx is not installed). The Whole rows: each client reads the whole
// file without a Range header. The Range rows: each client asks for one
// 128 MiB range ("bytes=<a>-<b>") at offsets spread over the file. Counter:
// MB/s over all clients. The Connections rows: 6 clients for 2 s, each
// opening a connection, asking a small answer (the track record; nginx a
// 100-byte file) with "Connection: close" and reading it to the close,
// again and again. Counter: connections/s over all clients. The LAN server
// listens on 127.0.0.1 here (the address step is the bench's), with the
// limits it runs with in the program.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lan/lan_server.h"
#include "scratch_dir.h"

namespace corvale::bench {
namespace {

constexpr uint64_t kFileSize = 1ull << 30;
constexpr uint64_t kRangeSize = 128ull << 20;

const ScratchDir& scratch() {
  static const ScratchDir d("corvale-lan-bench");
  return d;
}

// The sparse 1 GiB file, read once whole so that its pages are cached
// before either server is timed.
std::string big_file() {
  static const std::string path = [] {
    std::string p = scratch().path() + "/big.mp3";
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(kFileSize)) != 0) std::abort();
    std::vector<char> buffer(1 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
    return p;
  }();
  return path;
}

struct Target {
  uint16_t port = 0;
  std::string path;
};

Target lan_target() {
  static std::optional<lan::LanServer> server;
  static Target target;
  if (!server) {
    auto cell = std::make_shared<lan::TrackCell>();
    lan::NowPlaying track;
    track.title = "bench";
    track.path = big_file();
    track.root = std::filesystem::canonical(scratch().path());
    track.mime = "audio/mpeg";
    track.gen = 1;
    *cell->lock() = track;
    lan::LanNetwork network = lan::system_lan_network();
    network.address = []() -> Result<lan::Ipv4, std::string> { return lan::Ipv4{127, 0, 0, 1}; };
    auto started = lan::start_lan_server(cell, network, lan::lan_server_options());
    if (!started.ok()) std::abort();
    server = std::move(started).value();
    target = Target{server->info.port, "/api/audio?token=" + server->info.token};
  }
  return target;
}

uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

int connect_to(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// nginx in the foreground on a free port; stopped at exit. Port 0: absent.
struct Nginx {
  pid_t pid = -1;
  uint16_t port = 0;
  ~Nginx() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

Target nginx_target() {
  static Nginx nginx;
  static bool tried = false;
  if (!tried) {
    tried = true;
    const std::string dir = scratch().path();
    big_file();
    for (int attempt = 0; attempt < 5 && nginx.port == 0; ++attempt) {
      const uint16_t port = free_port();
      std::ofstream conf(dir + "/nginx.conf");
      conf << "daemon off; master_process off; worker_processes 1; pid " << dir
           << "/nginx.pid; error_log " << dir << "/nginx.err;\n"
           << "events { worker_connections 128; }\n"
           << "http { access_log off; sendfile on; tcp_nopush on; default_type audio/mpeg;\n"
           << "  client_body_temp_path " << dir << "/t1; proxy_temp_path " << dir << "/t2;\n"
           << "  fastcgi_temp_path " << dir << "/t3; uwsgi_temp_path " << dir << "/t4;\n"
           << "  scgi_temp_path " << dir << "/t5;\n"
           << "  server { listen 127.0.0.1:" << port << "; root " << dir << "; } }\n";
      conf.close();
      pid_t pid = ::fork();
      if (pid == 0) {
        ::execlp("nginx", "nginx", "-p", dir.c_str(), "-e", (dir + "/nginx.err").c_str(), "-c",
                 (dir + "/nginx.conf").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
      for (int i = 0; i < 100; ++i) {
        int fd = connect_to(port);
        if (fd >= 0) {
          ::close(fd);
          nginx.pid = pid;
          nginx.port = port;
          break;
        }
        if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (nginx.port == 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }
  return Target{nginx.port, "/big.mp3"};
}

// One request read to the end of its body; false unless `want` body bytes
// came with the expected status.
bool read_one(const Target& target, const std::string& range, const char* status, uint64_t want) {
  int fd = connect_to(target.port);
  if (fd < 0) return false;
  std::string request = "GET " + target.path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                        std::to_string(target.port) + "\r\nConnection: close\r\n";
  if (!range.empty()) request += "Range: " + range + "\r\n";
  request += "\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::vector<char> buffer(1 << 20);
  std::string head;
  uint64_t body = 0;
  bool in_body = false;
  for (;;) {
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    if (in_body) {
      body += static_cast<uint64_t>(n);
      continue;
    }
    head.append(buffer.data(), static_cast<size_t>(n));
    const size_t end = head.find("\r\n\r\n");
    if (end != std::string::npos) {
      in_body = true;
      body = head.size() - end - 4;
      head.resize(end);
    }
  }
  ::close(fd);
  return head.compare(9, 3, status) == 0 && body == want;
}

void run(benchmark::State& state, const Target& target, bool ranged) {
  if (target.port == 0) {
    state.SkipWithError("nginx is not installed or did not start");
    return;
  }
  const int parallel = static_cast<int>(state.range(0));
  const uint64_t per_client = ranged ? kRangeSize : kFileSize;
  uint64_t bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    std::vector<char> ok(parallel);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < parallel; ++i) {
      const uint64_t offset = (kFileSize - kRangeSize) / parallel * i;
      const std::string range = ranged ? "bytes=" + std::to_string(offset) + "-" +
                                             std::to_string(offset + kRangeSize - 1)
                                       : "";
      threads.emplace_back([&, i, range] {
        ok[i] = read_one(target, range, ranged ? "206" : "200", per_client);
      });
    }
    for (auto& t : threads) t.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (std::count(ok.begin(), ok.end(), 1) != parallel) {
      state.SkipWithError("an answer was not served whole");
      return;
    }
    bytes += per_client * static_cast<uint64_t>(parallel);
  }
  state.counters["MB/s"] = static_cast<double>(bytes) / 1e6 / seconds;
}

// One small request on its own connection, read to the close; false
// unless the answer is 200.
bool ask_small(uint16_t port, const std::string& path) {
  int fd = connect_to(port);
  if (fd < 0) return false;
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char buffer[4096];
  std::string head;
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    if (head.size() < 12) head.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return head.size() >= 12 && head.compare(9, 3, "200") == 0;
}

void connections(benchmark::State& state, uint16_t port, const std::string& path) {
  if (port == 0) {
    state.SkipWithError("nginx is not installed or did not start");
    return;
  }
  constexpr int kClients = 6;
  constexpr auto kSpan = std::chrono::seconds(2);
  uint64_t answered = 0, failed = 0;
  double seconds = 0;
  for (auto _ : state) {
    std::vector<uint64_t> ok(kClients), bad(kClients);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
      threads.emplace_back([&, i] {
        while (std::chrono::steady_clock::now() - start < kSpan) ++(ask_small(port, path) ? ok[i] : bad[i]);
      });
    for (auto& t : threads) t.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int i = 0; i < kClients; ++i) answered += ok[i], failed += bad[i];
  }
  state.counters["conn/s"] = static_cast<double>(answered) / seconds;
  state.counters["failed"] = static_cast<double>(failed);
}

void BM_LanConnections(benchmark::State& state) {
  const Target t = lan_target();
  std::string path = t.path;
  path.replace(0, path.find('?'), "/api/track");
  connections(state, t.port, path);
}
void BM_NginxConnections(benchmark::State& state) {
  const Target t = nginx_target();
  std::ofstream(scratch().path() + "/small.txt") << std::string(100, 'x');
  connections(state, t.port, "/small.txt");
}

void BM_LanWhole(benchmark::State& state) { run(state, lan_target(), false); }
void BM_NginxWhole(benchmark::State& state) { run(state, nginx_target(), false); }
void BM_LanRange(benchmark::State& state) { run(state, lan_target(), true); }
void BM_NginxRange(benchmark::State& state) { run(state, nginx_target(), true); }

BENCHMARK(BM_LanConnections)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NginxConnections)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanWhole)->Arg(1)->Arg(8)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NginxWhole)->Arg(1)->Arg(8)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanRange)->Arg(1)->Arg(8)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NginxRange)->Arg(1)->Arg(8)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale::bench

BENCHMARK_MAIN();
