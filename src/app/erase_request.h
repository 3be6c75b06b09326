// The command `erase_app_data`: checks what may be erased, starts the eraser
// (`<this executable> --erase-app-data`, in a session of its own) with the
// plan on its standard input, and ends the desktop process 400 ms later.
//
// The desktop keeps the eraser's input pipe open until it ends; the eraser
// takes the end of that input as the sign that the desktop process is gone.
// Nothing is deleted here.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/child_process.h"
#include "app/app_failure.h"
#include "app/erase_plan.h"
#include "base/result.h"

namespace corvale::app {

inline constexpr const char* kEraseAppDataFlag = "--erase-app-data";
inline constexpr std::chrono::milliseconds kExitDelayAfterErase{400};

// Holds the started eraser (its process id and the write end of its input)
// for the rest of the desktop process's life; never emptied, so at most one
// eraser is started per desktop process.
class EraserSlot {
 public:
  std::mutex mutex;
  std::optional<ReleasedChild> eraser;
};

// The desktop process's slot.
EraserSlot& process_eraser_slot();

struct EraseRequest {
  // The application identifier the window shell runs under.
  std::string identifier;
  // The program to start as the eraser; the running executable when empty.
  std::string executable;
  // Runs `task` once `delay` has passed, without blocking the caller. A
  // detached timer thread when empty.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> task)> schedule;
  // Asks the window shell to end the application with an exit code.
  std::function<void(int code)> exit_app;
};

// The process start of the eraser: `executable` with the single argument
// "--erase-app-data", the temporary folder as working folder, input piped,
// output and errors to the null device, the environment inherited; in a
// session of its own when `break_away`.
SpawnSpec erase_app_data_args(const std::string& executable, bool break_away);

// Starts the eraser and writes the plan line to it; the input stays open.
Result<ReleasedChild, Error> start_erase_helper(const Plan& plan, const std::string& executable);

// The codes of the command's failures (app/app_failure.h).
inline constexpr std::string_view kEraseScope = "APP_DATA_ERASE.scope";
inline constexpr std::string_view kErasePaths = "APP_DATA_ERASE.paths";
inline constexpr std::string_view kEraseHelper = "APP_DATA_ERASE.helper";

// The command. Success, or APP_DATA_ERASE.scope, APP_DATA_ERASE.paths,
// APP_DATA_ERASE.helper {"cause":"<why the eraser did not start>"}. After a
// success the exit is scheduled (also when the slot already held an eraser
// and nothing new was started).
Result<void, AppFailure> erase_app_data(const EraseRequest& request,
                                         EraserSlot& slot = process_eraser_slot());

}  // namespace corvale::app
