/*
 * Runs a language-model server as a child process on a loopback port for as long as its owning
 * object lives. start_translation_engine clears a leftover server, verifies the pack, decides
 * whether a GPU attempt is worthwhile and calls launch_translation_server once or twice. Each
 * launch picks a port and key, spawns the child, records its pid in the pack folder and polls
 * /health until the server answers 200, exits or runs out of time. The pid file connects
 * successive runs: the destructor removes it, and a file left behind leads
 * kill_stale_translation_server to the old process.
 */
#include "translation/engine/translation_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "base/ascii.h"
#include "base/utf8.h"
#include "probes/gpu.h"
#include "records/inference_error.h"
#include "tools/run.h"
#include "translation/engine/pack_verify.h"

namespace corvale::translation {
namespace {

std::string join_path(const std::string& folder, std::string_view name) {
  return (std::filesystem::path(folder) / std::filesystem::path(std::string(name))).string();
}

std::string pid_file_path(const std::string& pack_dir) { return join_path(pack_dir, kServerPidFile); }

void remove_quietly(const std::string& path) { (void)::unlink(path.c_str()); }

EngineFailure runtime_failed(std::string message) {
  return EngineFailure{"runtime_failed", std::move(message)};
}

// A free loopback port: bind port 0, read what the system gave, close.
Result<uint16_t, EngineFailure> free_loopback_port() {
  UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock.valid()) return Err{runtime_failed(std::strerror(errno))};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return Err{runtime_failed(std::strerror(errno))};
  socklen_t len = sizeof addr;
  if (::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return Err{runtime_failed(std::strerror(errno))};
  return static_cast<uint16_t>(ntohs(addr.sin_port));
}

// 32 random bytes as 64 hexadecimal digits.
Result<std::string, EngineFailure> random_api_key() {
  unsigned char bytes[32];
  size_t have = 0;
  // getrandom may return fewer bytes than asked for, so the loop continues from where the last
  // call stopped.
  while (have < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + have, sizeof bytes - have, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{runtime_failed(std::string("getrandom: ") + std::strerror(errno))};
    }
    have += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xa7 becomes "a7".
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 15]);
  }
  return key;
}

// "exit code: N"; a death by signal N counts as the shell's 128 + N.
std::string exit_status_text(const ExitStatus& st) {
  // A server killed by SIGKILL (9) is reported as 137.
  const int code = st.exited ? st.code : 128 + st.signal;
  return "exit code: " + std::to_string(code);
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Accepts surrounding white space and one leading "+", so "+412\n" gives 412. The range test after
// each digit keeps v far from wrapping 64 bits. Zero parses as a number, and the caller has to
// exclude it.
std::optional<uint32_t> parse_pid_text(std::string_view s) {
  s = trim_ascii_space(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// Whether `pid` runs a program named "llama-server" under this user.
bool is_own_language_server(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  struct stat st;
  if (::stat(proc.c_str(), &st) != 0 || st.st_uid != ::getuid()) return false;
  char buf[4096];
  // readlink writes no terminating zero, so the string below is built from the returned length.
  const ssize_t n = ::readlink((proc + "/exe").c_str(), buf, sizeof buf - 1);
  if (n <= 0) return false;
  std::string exe(buf, static_cast<size_t>(n));
  // A program file replaced since it started reads as "<path> (deleted)".
  static constexpr std::string_view kDeleted = " (deleted)";
  if (exe.size() > kDeleted.size() && exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
  return std::filesystem::path(exe).filename() == kServerProgramName;
}

// A sleep function in `waits` replaces the real pause; together with waits.clock it lets the
// launch loop run without real time passing.
void sleep_for(const LaunchWaits& waits, std::chrono::milliseconds d) {
  if (waits.sleep)
    waits.sleep(d);
  else
    std::this_thread::sleep_for(d);
}

}  // namespace

DeviceListing choose_translation_device(std::string_view listing) {
  DeviceListing out;
  const std::vector<probes::GpuDevice> devices = probes::parse_gpu_device_lines(listing);
  // Counts every listed device, including those the loop skips, so `devices` can be above zero
  // while nothing is chosen. start_translation_engine relies on this count, not on the choice.
  out.devices = devices.size();
  const probes::GpuDevice* best = nullptr;
  for (const auto& d : devices) {
    if (!probes::gpu_vendor_keywords(d)) continue;
    // With ">=" the later device wins a tie: memories of 8, 16 and 16 select the third.
    if (best == nullptr || d.memory >= best->memory) best = &d;
  }
  if (best != nullptr) out.chosen = best->id;
  return out;
}

const DeviceListing& TranslationDevicePicker::pick(const std::string& runtime_path) {
  // The program is run once per picker, and concurrent callers wait for that run. A failed run
  // counts too: listing_ then keeps its initial value and is not retried. Later calls get the same
  // listing even when they pass another runtime_path.
  std::call_once(once_, [&] {
    tools::RunSpec spec;
    spec.program = runtime_path;
    spec.args = {"--list-devices"};
    spec.times.deadline = limit_;
    auto run = tools::run_to_end(spec);
    if (!run) return;
    // Both streams are parsed, so it does not matter which one carries the list.
    listing_ = choose_translation_device(utf8_lossy(run->out) + utf8_lossy(run->err));
  });
  return listing_;
}

TranslationDevicePicker& process_device_picker() {
  static TranslationDevicePicker picker;
  return picker;
}

TranslationServer::TranslationServer(Child process, records::Recipe recipe, std::string pack_dir,
                                     uint64_t parallel, uint16_t port, bool gpu,
                                     std::string api_key)
    : process_(std::move(process)),
      recipe_(std::move(recipe)),
      pack_dir_(std::move(pack_dir)),
      parallel_(parallel),
      port_(port),
      gpu_(gpu),
      api_key_(std::move(api_key)) {}

TranslationServer::~TranslationServer() {
  // The order matters: the pid file is removed only after the wait, so while the process is being
  // stopped a later run could still find it through the file.
  if (!process_.has_exited()) process_.kill();
  (void)process_.wait();
  remove_quietly(pid_file_path(pack_dir_));
}

Result<LocalReply, Error> TranslationServer::request(std::string_view method, std::string_view path,
                                                     std::string_view body,
                                                     uint32_t timeout_seconds) const {
  return local_server_request(port_, method, path, body, timeout_seconds, api_key_);
}

LaunchPlan translation_server_args(const records::EngineConfig& config, bool gpu, uint16_t port,
                                   const std::optional<std::string>& device) {
  LaunchPlan plan;
  // Quiet mode takes precedence over the GPU setting. The context size below grows with the slots,
  // at 1024 each: 2 slots give 2048, 8 give 8192 and 16 give 16384.
  plan.parallel = config.quiet ? 2 : (gpu ? 16 : 8);
  auto& a = plan.args;
  a = {"--model",
       join_path(config.pack_dir, config.spec.model),
       "--host",
       "127.0.0.1",
       "--port",
       std::to_string(port),
       "--parallel",
       std::to_string(plan.parallel),
       "--ctx-size",
       std::to_string(plan.parallel * 1024),
       "--threads",
       std::to_string(config.threads == 0 ? 1 : config.threads),
       "--n-gpu-layers",
       gpu ? "99" : "0",
       "--no-webui",
       "--log-disable",
       "--cache-ram",
       "0"};
  // Polling level 0 makes the server's threads sleep while waiting for work instead of spinning.
  // Only a processor run outside quiet mode keeps the server's default.
  if (config.quiet || gpu) {
    a.emplace_back("--poll");
    a.emplace_back("0");
  }
  // Without a chosen device the option is left out and the server selects for itself.
  if (gpu && device) {
    a.emplace_back("--device");
    a.push_back(*device);
  }
  return plan;
}

Result<std::unique_ptr<TranslationServer>, EngineFailure> launch_translation_server(
    const records::EngineConfig& config, bool gpu, const EngineStartOptions& options) {
  const LaunchWaits& waits = options.waits;
  const uint16_t port = TRY(free_loopback_port());
  std::optional<std::string> device;
  if (gpu) {
    // A set variable takes precedence over the picker, so the device listing is not run here.
    if (const char* forced = std::getenv(kTranslateDeviceVariable)) {
      device = utf8_lossy(forced);
    } else {
      TranslationDevicePicker& picker =
          options.picker != nullptr ? *options.picker : process_device_picker();
      device = picker.pick(config.runtime_path).chosen;
    }
  }
  LaunchPlan plan = translation_server_args(config, gpu, port, device);
  std::string key = TRY(random_api_key());

  SpawnSpec spec;
  spec.program = config.runtime_path;
  spec.args = std::move(plan.args);
  spec.in = spec.out = spec.err = Stdio::Null;
  // The key travels in the environment, which keeps it off the command line that process listings
  // show. `key` is copied here because it is moved into the server object further down.
  spec.extra_env = {{"LLAMA_API_KEY", key}};
  spec.new_process_group = true;
  spec.death_signal = SIGKILL;
  auto child = Child::spawn(spec);
  if (!child) return Err{runtime_failed(child.error().message)};
  // Read now, because `child` is moved from in the next statement.
  const pid_t pid = child->pid();
  // From here on, a failed attempt stops the server as the destructor does.
  auto server = std::make_unique<TranslationServer>(std::move(child).value(), config.spec.recipe,
                                                    config.pack_dir, plan.parallel, port, gpu,
                                                    std::move(key));
  {
    std::ofstream pid_out(pid_file_path(config.pack_dir), std::ios::binary | std::ios::trunc);
    pid_out << pid;
  }

  const Clock& clock = *waits.clock;
  const Clock::Monotonic start = clock.monotonic();
  for (;;) {
    // Tested before each health request, so a server that dies while loading is reported at once
    // with its exit code instead of after the full ready limit.
    if (server->exited()) {
      if (auto st = server->wait())
        return Err{runtime_failed("translation server exited while loading (" +
                                  exit_status_text(*st) + ")")};
    }
    auto health = server->request("GET", "/health", "", waits.health_timeout_seconds);
    // Any other status, like a refused connection, means "not yet" and leads to another round.
    if (health && health->status == 200) return server;
    // Checked after the request, so at least one attempt is made whatever the limit. The total
    // wait can exceed the limit by about one health time-out and one pause.
    if (clock.monotonic() - start > waits.ready_limit)
      return Err{runtime_failed("translation server did not become ready")};
    sleep_for(waits, waits.poll_interval);
  }
}

Result<std::unique_ptr<TranslationServer>, EngineFailure> start_translation_engine(
    const records::EngineConfig& config, bool /*test_worker*/, const EngineStartOptions& options) {
  if (config.dummy)
    return Err{EngineFailure{"test_disabled", "fixture translator requires a debug --test-worker"}};
  // Comes before the launches because each of them overwrites the pid file, which is the only
  // trace of the leftover process used here.
  kill_stale_translation_server(config.pack_dir);
  if (auto ok = verify_pack_files(config); !ok)
    return Err{EngineFailure{std::string(records::inference_error_code(ok.error())),
                             records::to_string(ok.error())}};
  if (!is_regular_file(config.runtime_path))
    return Err{EngineFailure{"runtime_missing", utf8_lossy(config.runtime_path)}};

  // No device at all in the server's own listing: a GPU attempt would run
  // the GPU slot count and context on the processor, so go straight to the
  // processor settings. A forced device always gets its attempt.
  bool try_gpu = true;
  if (std::getenv(kTranslateDeviceVariable) == nullptr) {
    TranslationDevicePicker& picker =
        options.picker != nullptr ? *options.picker : process_device_picker();
    // A listing whose devices were all passed over by the choice still gets a GPU attempt, just
    // without a --device option.
    try_gpu = picker.pick(config.runtime_path).devices > 0;
  }
  std::optional<EngineFailure> gpu_failure;
  if (try_gpu) {
    auto on_gpu = launch_translation_server(config, true, options);
    if (on_gpu) return on_gpu;
    gpu_failure = std::move(on_gpu).error();
  }
  // A failed GPU launch has already destroyed its server object, so that child was killed and its
  // pid file removed before this one starts with its own port and key.
  auto on_cpu = launch_translation_server(config, false, options);
  if (on_cpu) return on_cpu;
  // When both attempts fail, the GPU failure is the one reported; the processor's error is
  // returned only if no GPU attempt was made.
  if (gpu_failure) return Err{std::move(*gpu_failure)};
  return on_cpu;
}

void kill_stale_translation_server(const std::string& pack_dir) {
  const std::string path = pid_file_path(pack_dir);
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  const std::optional<uint32_t> pid = parse_pid_text(text.str());
  if (!pid) return;
  // Zero names no single process, and a value above INT32_MAX would not fit pid_t.
  if (*pid > 0 && *pid <= static_cast<uint32_t>(INT32_MAX)) {
    // Hold the process by descriptor first, so that the checks and the kill
    // are about one and the same process even if its id is reused.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(*pid), 0)));
    if (pidfd.valid() && is_own_language_server(static_cast<pid_t>(*pid))) {
      if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0) == 0) {
        // Give it a moment to go, so that its port and memory are free.
        pollfd p{pidfd.get(), POLLIN, 0};
        (void)::poll(&p, 1, 5000);
      }
    }
  }
  // Reached even when nothing was killed: if the process is gone or is not this user's server, the
  // file is out of date.
  remove_quietly(path);
}

}  // namespace corvale::translation
