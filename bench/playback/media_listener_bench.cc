// The media listener serving 3 and 8 parallel open-ended ranges of a 1 GiB
// file, through the media gate and the responder, against Debian's nginx
// with sendfile serving the same file in the same run (started here on a
// free loopback port; its rows are skipped when nginx is not installed).
// Each connection asks for "bytes=<offset>-", reads 128 MiB and closes.
// Counters: MB/s over all connections, and the 99th percentile of the time
// from sending a request to its first byte. The goal is at least 0.95x
// nginx's throughput, here and in the Ranges1MiB rows.
// The Ranges1MiB rows: 1 and 16 kept connections each asking for 1 MiB
// ranges one after another (2048 requests in all); MB/s and the 95th
// percentile of a request's time to its last byte.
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
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/playback/asset_registry.h"
#include "commands/playback/media_responder.h"
#include "commands/playback/media_serving.h"
#include "scratch_dir.h"
#include "shell/media_listener.h"

namespace corvale::bench {
namespace {

constexpr uint64_t kFileSize = 1ull << 30;
constexpr uint64_t kReadPerConnection = 128ull << 20;
constexpr uint64_t kSmallRange = 1ull << 20;

const ScratchDir& scratch() {
  static const ScratchDir d("corvale-media-bench");
  return d;
}

// The sparse 1 GiB file, made once (it takes no disk blocks) and read once
// whole, so that its zero-filled pages are in the page cache before either
// server is timed: otherwise whichever server runs first pays for filling
// them, and the other is measured on a warm cache.
std::string big_file() {
  static const std::string path = [] {
    std::string p = scratch().path() + "/big.mp4";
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
  std::string path;  // request target
};

// The listener with the real gate and responder; one registration.
Target listener_target() {
  static std::unique_ptr<shell::MediaListener> listener;
  static Target target;
  if (!listener) {
    listener = shell::MediaListener::start().value();
    auto registry = std::make_shared<commands::playback::AssetRegistry>(listener->origin());
    auto gate = commands::new_media_gate();
    listener->set_service([registry, gate](shell::HttpRequestHead request,
                                           shell::MediaRespond respond) {
      commands::serve_gated_media_request(
          gate, commands::MediaRequest{request.method, request.target, request.headers},
          commands::MediaReply([respond](commands::MediaResponse r) {
            respond(shell::MediaResponse{r.status, std::move(r.headers), std::move(r.body),
                                         std::move(r.file), {}});
          }),
          [registry](const commands::MediaRequest& r) {
            return commands::playback::serve_media_request(*registry, r);
          });
    });
    const std::string path = big_file();
    auto asset = commands::playback::register_asset(*registry, std::nullopt, path,
                                                    *scan::stat_file_stamp(path), "video/mp4",
                                                    "video");
    target = Target{listener->port(), "/" + asset->token};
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

bool connects(uint16_t port);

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
           << "http { access_log off; sendfile on; tcp_nopush on; default_type video/mp4;\n"
           << "  keepalive_requests 100000;\n"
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
        if (connects(port)) {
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
  return Target{nginx.port, "/big.mp4"};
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

bool connects(uint16_t port) {
  int fd = connect_to(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// One open-ended range: the seconds to the first byte; false on failure.
bool read_range(const Target& target, uint64_t offset, double& first_byte) {
  int fd = connect_to(target.port);
  if (fd < 0) return false;
  const std::string request = "GET " + target.path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(target.port) + "\r\nRange: bytes=" +
                              std::to_string(offset) + "-\r\n\r\n";
  auto start = std::chrono::steady_clock::now();
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::vector<char> buffer(1 << 20);
  uint64_t got = 0;
  bool first = true;
  while (got < kReadPerConnection) {
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    if (first) {
      first_byte = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      first = false;
    }
    got += static_cast<uint64_t>(n);
  }
  ::close(fd);
  return got >= kReadPerConnection;
}

void run(benchmark::State& state, const Target& target) {
  if (target.port == 0) {
    state.SkipWithError("nginx is not installed or did not start");
    return;
  }
  const int parallel = static_cast<int>(state.range(0));
  std::vector<double> first_bytes;
  uint64_t bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    std::vector<double> firsts(parallel);
    std::vector<char> ok(parallel);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < parallel; ++i) {
      const uint64_t offset = (kFileSize - kReadPerConnection) / parallel * i;
      threads.emplace_back([&, i, offset] { ok[i] = read_range(target, offset, firsts[i]); });
    }
    for (auto& t : threads) t.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (std::count(ok.begin(), ok.end(), 1) != parallel) {
      state.SkipWithError("a range was not served whole");
      return;
    }
    bytes += kReadPerConnection * parallel;
    first_bytes.insert(first_bytes.end(), firsts.begin(), firsts.end());
  }
  std::sort(first_bytes.begin(), first_bytes.end());
  const size_t p99 = std::min(first_bytes.size() - 1, first_bytes.size() * 99 / 100);
  state.counters["MB/s"] = static_cast<double>(bytes) / 1e6 / seconds;
  state.counters["first_byte_p99_us"] = first_bytes[p99] * 1e6;
}

// One kept connection asking for `count` 1 MiB ranges one after another at
// offsets spread over the file; each request's time to its last byte goes to
// `times`. False on failure.
bool read_small_ranges(const Target& target, int client, int count, std::vector<double>& times) {
  int fd = connect_to(target.port);
  if (fd < 0) return false;
  const std::string host = "127.0.0.1:" + std::to_string(target.port);
  std::vector<char> chunk(1 << 20);
  std::string buffer;
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    const uint64_t offset =
        ((static_cast<uint64_t>(client) * 7919 + static_cast<uint64_t>(i) * 104729) %
         (kFileSize / kSmallRange - 1)) * kSmallRange;
    const std::string request = "GET " + target.path + " HTTP/1.1\r\nHost: " + host +
                                "\r\nRange: bytes=" + std::to_string(offset) + "-" +
                                std::to_string(offset + kSmallRange - 1) + "\r\n\r\n";
    const auto start = std::chrono::steady_clock::now();
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
      break;
    size_t end = std::string::npos;
    uint64_t want = 0;
    for (;;) {
      if (end == std::string::npos) {
        end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
          const size_t at = buffer.find("Content-Length: ");
          if (at == std::string::npos || at > end || buffer.compare(9, 3, "206") != 0) {
            ok = false;
            break;
          }
          want = std::strtoull(buffer.c_str() + at + 16, nullptr, 10);
          buffer.erase(0, end + 4);
        }
      }
      if (end != std::string::npos && buffer.size() >= want) {
        buffer.erase(0, want);
        break;
      }
      ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
      if (n <= 0) {
        ok = false;
        break;
      }
      buffer.append(chunk.data(), static_cast<size_t>(n));
    }
    if (ok && want != kSmallRange) ok = false;
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  ::close(fd);
  return ok;
}

void run_small_ranges(benchmark::State& state, const Target& target) {
  if (target.port == 0) {
    state.SkipWithError("nginx is not installed or did not start");
    return;
  }
  const int parallel = static_cast<int>(state.range(0));
  const int per_client = 2048 / parallel;
  std::vector<double> all;
  uint64_t bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    std::vector<std::vector<double>> times(parallel);
    std::vector<char> ok(parallel);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < parallel; ++i)
      threads.emplace_back([&, i] { ok[i] = read_small_ranges(target, i, per_client, times[i]); });
    for (auto& t : threads) t.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (std::count(ok.begin(), ok.end(), 1) != parallel) {
      state.SkipWithError("a range was not served whole");
      return;
    }
    bytes += kSmallRange * static_cast<uint64_t>(per_client) * static_cast<uint64_t>(parallel);
    for (auto& t : times) all.insert(all.end(), t.begin(), t.end());
  }
  std::sort(all.begin(), all.end());
  state.counters["MB/s"] = static_cast<double>(bytes) / 1e6 / seconds;
  state.counters["request_p95_us"] = all[std::min(all.size() - 1, all.size() * 95 / 100)] * 1e6;
}

void BM_MediaListener(benchmark::State& state) { run(state, listener_target()); }
void BM_Nginx(benchmark::State& state) { run(state, nginx_target()); }
void BM_MediaListenerRanges1MiB(benchmark::State& state) { run_small_ranges(state, listener_target()); }
void BM_NginxRanges1MiB(benchmark::State& state) { run_small_ranges(state, nginx_target()); }

BENCHMARK(BM_MediaListener)->Arg(1)->Arg(3)->Arg(8)->Arg(16)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nginx)->Arg(1)->Arg(3)->Arg(8)->Arg(16)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaListenerRanges1MiB)->Arg(1)->Arg(16)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NginxRanges1MiB)->Arg(1)->Arg(16)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale::bench

BENCHMARK_MAIN();
