/*
 * Works out the folders and paths of the desktop program, then brings it up in a fixed order:
 * private data folder, catalogue, command backend, background services. The backend and the
 * services are handed the opened catalogue, so it has to come before them. The caller of
 * desktop_environment may add callbacks to the result before passing it to run_desktop_setup. A
 * failed step ends set-up with an error, but a catalogue in use by another process is a normal
 * outcome.
 */
#include "shell/setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/erase_scope.h"
#include "models/model_paths.h"
#include "shell/app_context.h"

namespace corvale::shell {

namespace fs = std::filesystem;

Result<SetupEnvironment, Error> desktop_environment() {
  auto bases = app::xdg_base_folders();
  if (!bases.ok()) return Err{bases.error()};
  SetupEnvironment env;
  env.data_dir = (fs::path(bases->data) / std::string(kAppIdentifier)).string();
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Err{Error{"own executable path: " + ec.message()}};
  env.own_executable = exe.string();
  env.resource_dir = exe.parent_path().string();
  if (const char* models = std::getenv(std::string(models::kModelsEnvName).c_str())) {
    // A refused value leaves models_env unset and keeps the reason, so run_desktop_setup can log
    // it and go on with the located manifest.
    auto checked = models::checked_models_env(models);
    if (checked.ok())
      env.models_env = std::move(checked).value();
    else
      env.models_env_refusal = checked.error();
  }
  return env;
}

namespace {
Result<void, Error> create_private_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Err{Error{"data folder " + dir.string() + ": " + ec.message()}};
  // create_directories applies the umask to a new folder and leaves the mode of an existing one
  // alone, so the mode is set here for both.
  if (::chmod(dir.c_str(), 0700) != 0)
    return Err{Error{"data folder " + dir.string() + ": " + std::strerror(errno)}};
  return {};
}
}  // namespace

std::string models_manifest_path(const SetupEnvironment& env) {
  if (env.models_env) return *env.models_env;
  return models::locate_model_manifest(env.data_dir, env.resource_dir);
}

std::string semantic_config_path(const std::string& models_manifest,
                                 const std::string& resource_dir) {
  fs::path m(models_manifest);
  fs::path parent = m.parent_path();
  // "/a/b/manifest.json" gives "/a/b/semantic.json"; a bare file name has no parent and falls back
  // to resource_dir. The root needs its own test because its parent path is "/" and not empty.
  if (m.empty() || parent.empty() || m == m.root_path())
    return (fs::path(resource_dir) / "semantic.json").string();
  return (parent / "semantic.json").string();
}

std::string vectors_folder(const SetupEnvironment& env) {
  return (fs::path(env.data_dir) / "vectors").string();
}

Result<SetupOutcome, Error> run_desktop_setup(const SetupEnvironment& env,
                                              const BackendFactory& make_backend,
                                              const std::vector<BackgroundService>& services,
                                              EventSink& events, const SetupLog& log) {
  TRY(create_private_folder(env.data_dir));

  SetupOutcome outcome;
  storage::StorageConfig config;
  config.read_connections = 6;
  config.checkout_timeout = std::chrono::milliseconds(3000);
  // run_desktop shows the window from this callback, so the window need not wait for the backend
  // and the services below.
  config.on_locked = env.catalogue_taken;
  auto opened = storage::open_storage((fs::path(env.data_dir) / "catalog.sqlite").string(), config);
  if (!opened.ok()) {
    if (opened.error().is<storage::DatabaseInUse>()) {
      // Returned as success with no storage or backend filled in, so a caller must test
      // already_running before it uses the rest.
      outcome.already_running = true;
      return outcome;
    }
    return Err{Error{storage::to_string(opened.error())}};
  }
  outcome.storage = std::move(opened).value();

  if (make_backend) {
    auto backend = make_backend(*outcome.storage, env, events);
    if (!backend.ok()) return Err{backend.error()};
    outcome.backend = std::move(backend).value();
  } else {
    log("command layer: not built into this version; every command answers \"not found\"");
  }

  if (env.models_env_refusal) log(*env.models_env_refusal + "; ignored");
  outcome.models_manifest = models_manifest_path(env);
  const std::string semantic_config =
      semantic_config_path(outcome.models_manifest, env.resource_dir);
  const std::string vectors_dir = vectors_folder(env);
  ServiceContext context{*outcome.storage, env,        outcome.models_manifest, events,
                         semantic_config,  vectors_dir};
  // Services start in the order given; one without a start function is logged and skipped, while a
  // failed start ends set-up before the later ones are tried.
  for (const BackgroundService& service : services) {
    if (!service.start) {
      log("service " + service.name + ": not built into this version, not started");
      continue;
    }
    auto started = service.start(context);
    if (!started.ok()) return Err{Error{service.name + ": " + started.error().message}};
  }
  return outcome;
}

}  // namespace corvale::shell
