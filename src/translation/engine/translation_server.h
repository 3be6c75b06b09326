// The language-model server (`llama-server`) that the translation worker
// starts and talks to over loopback HTTP.
//
//   auto engine = start_translation_engine(config, test_worker);
//   if (!engine) reply_failed(engine.error().code, engine.error().message);
//   ... engine.value()->port(), ->parallel(), ->api_key() ...
//   engine.value().reset();      // kills the server's group, removes server.pid
//
// Starting: a dummy configuration is refused; a server left behind by a
// worker that died is ended (kill_stale_translation_server); the pack files
// are verified; the server program must be a regular file; then one attempt
// with the GPU settings and one with the processor settings, the GPU
// attempt's failure reported when both fail. When the server's own device
// listing names no device at all (and no device is forced through the
// environment), the GPU attempt is skipped: the server would otherwise run
// its GPU-sized slot count and context on the processor.
//
// Each attempt picks a free loopback port, starts the program in a process
// group of its own with its standard streams on /dev/null and a parent-death
// signal, writes its pid to "server.pid" in the pack folder, and polls
// "/health" every 200 ms (2 s each) until it answers 200, the process ends
// ("translation server exited while loading (exit code: N)", a death by
// signal N shown as 128 + N) or 180 s have passed ("translation server did
// not become ready"). The server gets a fresh random key through
// LLAMA_API_KEY, so only this process can use it; every request must send it.
#pragma once  // Map: docs/architecture.md#translation

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/child_process.h"
#include "base/clock.h"
#include "base/result.h"
#include "records/engine_config.h"
#include "records/pack_spec.h"
#include "translation/engine/local_http.h"

namespace corvale::translation {

// A failure of the engine: the code and message of the worker's Failed reply.
struct EngineFailure {
  std::string code;
  std::string message;
  friend bool operator==(const EngineFailure&, const EngineFailure&) = default;
};

inline constexpr std::string_view kServerPidFile = "server.pid";
inline constexpr std::string_view kServerProgramName = "llama-server";
inline constexpr const char* kTranslateDeviceVariable = "QUILLORY_TRANSLATE_DEVICE";

// The device listing of one server program: how many device lines it had
// and the one to use (the discrete GPU with the most memory, the later one
// on a tie), if any.
struct DeviceListing {
  size_t devices = 0;
  std::optional<std::string> chosen;
  friend bool operator==(const DeviceListing&, const DeviceListing&) = default;
};

// The choice over a listing's text (standard output, then standard error).
DeviceListing choose_translation_device(std::string_view listing);

// Runs `<runtime> --list-devices` the first time it is asked and keeps the
// result for its own lifetime, whatever runtime later callers name; safe
// from several threads. A program that cannot be run lists nothing.
class TranslationDevicePicker {
 public:
  explicit TranslationDevicePicker(std::chrono::milliseconds limit = std::chrono::seconds(30))
      : limit_(limit) {}
  const DeviceListing& pick(const std::string& runtime_path);

 private:
  std::chrono::milliseconds limit_;
  std::once_flag once_;
  DeviceListing listing_;
};

// The process-wide picker.
TranslationDevicePicker& process_device_picker();

// The waits of a launch; tests shorten them.
struct LaunchWaits {
  std::shared_ptr<const Clock> clock = system_clock();
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: a real sleep
  std::chrono::milliseconds ready_limit{180'000};
  std::chrono::milliseconds poll_interval{200};
  uint32_t health_timeout_seconds = 2;
};

struct EngineStartOptions {
  LaunchWaits waits;
  TranslationDevicePicker* picker = nullptr;  // null: the process-wide one
};

// One running, ready server. Destroying it kills the server's process group,
// waits for it and deletes "server.pid"; errors there are ignored.
class TranslationServer {
 public:
  TranslationServer(Child process, records::Recipe recipe, std::string pack_dir, uint64_t parallel,
                    uint16_t port, bool gpu, std::string api_key);
  ~TranslationServer();
  TranslationServer(const TranslationServer&) = delete;
  TranslationServer& operator=(const TranslationServer&) = delete;

  pid_t pid() const { return process_.pid(); }
  const records::Recipe& recipe() const { return recipe_; }
  const std::string& pack_dir() const { return pack_dir_; }
  uint64_t parallel() const { return parallel_; }
  uint16_t port() const { return port_; }
  bool gpu() const { return gpu_; }
  const std::string& api_key() const { return api_key_; }

  // local_server_request to this server with its key.
  Result<LocalReply, Error> request(std::string_view method, std::string_view path,
                                    std::string_view body, uint32_t timeout_seconds) const;

  // True once the server process has ended.
  bool exited() const { return process_.has_exited(); }
  // Waits for the process to end and reaps it (the caller ended it).
  Result<ExitStatus, Error> wait() { return process_.wait(); }

 private:
  Child process_;
  records::Recipe recipe_;
  std::string pack_dir_;
  uint64_t parallel_;
  uint16_t port_;
  bool gpu_;
  std::string api_key_;
};

// The server's arguments for one attempt (without the program itself).
struct LaunchPlan {
  uint64_t parallel = 0;
  std::vector<std::string> args;
};
LaunchPlan translation_server_args(const records::EngineConfig& config, bool gpu, uint16_t port,
                                   const std::optional<std::string>& device);

// One attempt: start the server with the GPU or processor settings and wait
// until it is ready. The device of a GPU attempt is the value of
// QUILLORY_TRANSLATE_DEVICE when set (even empty), else the picker's choice.
Result<std::unique_ptr<TranslationServer>, EngineFailure> launch_translation_server(
    const records::EngineConfig& config, bool gpu, const EngineStartOptions& options = {});

// The whole start; `test_worker` is accepted and not consulted (the fixture
// translator is always refused here).
Result<std::unique_ptr<TranslationServer>, EngineFailure> start_translation_engine(
    const records::EngineConfig& config, bool test_worker, const EngineStartOptions& options = {});

// Ends a server that an earlier worker left running for `pack_dir`: reads
// "server.pid" (white space trimmed, an unsigned 32-bit decimal number with
// an optional "+"; anything else leaves the file and stops), kills the
// process only when its executable is named "llama-server" and it belongs
// to this user, then deletes the file. Never fails.
void kill_stale_translation_server(const std::string& pack_dir);

}  // namespace corvale::translation
