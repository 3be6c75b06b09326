// Desktop set-up: what the desktop program prepares before the page runs.
//
// In order: the per-user data folder D ($XDG_DATA_HOME/com.quillory.organizer,
// created 0700 with its parents), the catalogue engine on D/catalog.sqlite
// (lock file, writer thread, 6 read connections, 3 s checkout), the command
// layer's backend (desktop state, dispatcher, media listener, drop sink), the
// models manifest M, and the background services. A service whose starter is
// empty (not built into this version) is not started and says so in the log.
//
// When another process holds the catalogue lock, set-up reports
// `already_running` and builds nothing more: the program then exits 0
// without a message. Every other failure is a set-up error.
//
// Set-up calls nothing that must run on the interface thread: the event
// sink and the file picker it hands on may be used from any thread. The
// desktop runs it on a thread of its own while the window's loop goes on.
#pragma once  // Map: docs/architecture.md#shell

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/command_channel.h"
#include "shell/drop_paths.h"
#include "shell/event_sink.h"
#include "shell/file_picker.h"
#include "shell/media_scheme.h"
#include "storage/storage.h"

namespace corvale::shell {

struct SetupEnvironment {
  std::string data_dir;                   // D
  std::string resource_dir;               // beside the executable
  // QUILLORY_MODELS when set and accepted by models::checked_models_env;
  // a refused value leaves it unset and says why here (set-up logs it).
  std::optional<std::string> models_env;
  std::optional<std::string> models_env_refusal;
  std::string own_executable;
  // Ends the application with an exit code; callable from any thread. Set
  // by the window shell once its event loop exists.
  std::function<void(int code)> quit_app;
  // The native pickers; set by the window shell, which outlives the
  // command layer. Null: the pickers are not available.
  FilePicker* file_picker = nullptr;
  // Called on the set-up thread once the catalogue is this process's (a
  // second instance never gets here), before it opens: the window shell
  // shows its window then. May be empty.
  std::function<void()> catalogue_taken;
};

// Reads the environment: XDG folders, /proc/self/exe, QUILLORY_MODELS.
Result<SetupEnvironment, Error> desktop_environment();

// What the command layer hands the shell.
struct DesktopBackend {
  CommandDispatcher dispatcher;
  // The origin of the loopback media listener the backend started
  // ("http://127.0.0.1:<port>"); the page's policy admits it for media.
  // Empty: no listener, and the page may load no media.
  std::string media_origin;
  DropSink drop_sink;
  // Run once after the event loop ends, before the catalogue closes.
  std::function<void()> shutdown;
};

// Builds the command layer over the open catalogue (the desktop state and
// its progress sink wired to `events`). An error text fails set-up.
using BackendFactory = std::function<Result<DesktopBackend, Error>(
    const storage::Storage& storage, const SetupEnvironment& env, EventSink& events)>;

struct ServiceContext {
  const storage::Storage& storage;
  const SetupEnvironment& env;
  const std::string& models_manifest;
  EventSink& events;
  const std::string& semantic_config;  // semantic_config_path of the manifest
  const std::string& vectors_dir;      // vectors_folder(env)
};

struct BackgroundService {
  std::string name;
  // Empty: not built into this version.
  std::function<Result<void, Error>(const ServiceContext&)> start;
};

struct SetupOutcome {
  bool already_running = false;
  std::optional<storage::Storage> storage;
  std::string models_manifest;
  DesktopBackend backend;
};

using SetupLog = std::function<void(const std::string& line)>;

Result<SetupOutcome, Error> run_desktop_setup(const SetupEnvironment& env,
                                              const BackendFactory& make_backend,
                                              const std::vector<BackgroundService>& services,
                                              EventSink& events, const SetupLog& log);

// M: QUILLORY_MODELS when set (the manifest file itself), else
// models::locate_model_manifest(D, <resources>): D/models.json when anything
// exists there, else <resources>/ai/models.json.
std::string models_manifest_path(const SetupEnvironment& env);
// "semantic.json" beside M, or in the resource folder when M has no parent.
std::string semantic_config_path(const std::string& models_manifest,
                                 const std::string& resource_dir);
// D/vectors: the folder of the semantic vector tables.
std::string vectors_folder(const SetupEnvironment& env);

}  // namespace corvale::shell
