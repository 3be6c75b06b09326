// Process entry of corvale: chooses the role from the argument list before
// any runtime, window or catalogue connection exists.
// Map: docs/architecture.md#main
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/eraser.h"
#include "audio/whisper/whisper_device.h"
#include "audio/whisper_cpp/program_whisper.h"
#include "entry/context_thread.h"
#include "entry/process_end.h"
#include "entry/role.h"
#include "entry/worker_role.h"
#include "main/worker_engines.h"
#include "shell/backend/command_backend.h"
#include "shell/gtk/desktop_shell.h"
#include "storage/connection.h"
#include "worker/protocol/pipe_end.h"
#include "worker/runner/test_mode.h"
#include "worker/runner/worker_process.h"

int main(int argc, char** argv) {
  using namespace corvale;
  storage::configure_sqlite_once();  // before any thread or connection uses SQLite
  // Every role talks over pipes; a peer that has gone must be a write error,
  // not the end of this process.
  worker::ignore_broken_pipe_signal();
  std::vector<std::string_view> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");

  entry::RoleChoice choice = entry::select_role(args);
  switch (choice.role) {
    case entry::Role::Eraser: return app::run_erase_app_data();
    case entry::Role::Worker: {
      // Every worker process may open a Whisper engine; the desktop never does.
      audio::install_gpu_probe(audio::probe_gpu_device);
      worker::WorkerSetup setup{.test_mode = worker::worker_test_mode(args),
                                .engines = program_worker_engines()};
      return entry::run_worker_role(choice.flags, args, worker::worker_process(std::move(setup)));
    }
    case entry::Role::Desktop: break;
  }
  // The command layer is built on a thread of its own with an 8 MiB stack;
  // a build that fails ends the process with 101 before any window opens.
  const int code = entry::run_with_large_stack_context(
      [] { return shell::desktop_command_layer(); },
      [](shell::DesktopCommandLayer& layer) {
        return shell::run_desktop(layer.backend, layer.services);
      });
  // The background services still run; the exit handlers are not for them.
  entry::end_process_now(code);
}
