// The one mapping of an application failure (app/app_failure.h) to a
// command error, shared by the commands that open an address (open_external,
// dlsite_open) and by erase_app_data: the failure's own code, with its
// parameters as the detail. So the interface receives the codes it has
// messages for, the system's words (when there are any) in "cause":
//   EXTERNAL_TARGET, EXTERNAL_TARGET.disabled, EXTERNAL_URL.env {"key":...},
//   EXTERNAL_URL.empty / .invalid / .scheme / .host
//   EXTERNAL_OPEN.start, EXTERNAL_OPEN.start {"cause":...},
//   EXTERNAL_OPEN {"status":"exit code: N"}
//   APP_DATA_ERASE.scope, APP_DATA_ERASE.paths, APP_DATA_ERASE.helper {"cause":...}
//
//   if (!outcome) responder.answer(command_error(app_command_error(std::move(outcome).error())));
#pragma once  // Map: docs/architecture.md#commands

#include "app/app_failure.h"
#include "commands/command_request.h"

namespace corvale::commands {

CommandError app_command_error(app::AppFailure failure);

}  // namespace corvale::commands
