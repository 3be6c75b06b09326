// Ending the desktop process once its window has closed.
//
//   const int code = run_desktop(...);   // the catalogue is closed by now
//   end_process_now(code);               // never returns
//
// The desktop's background services (the job stages, semantic search, the
// store service, the start-up pass) have no stop: they run on their own
// threads for the life of the process. The exit handlers of a normal return
// from main would destroy the statics those threads still use (statement
// texts, wake signals) under them, so the process ends without running them:
// the standard streams are flushed, a build with the address sanitizer runs
// its leak check here (the handler that would run it is skipped too), and
// the process ends with `code`.
#pragma once

namespace corvale::entry {

[[noreturn]] void end_process_now(int code);

}  // namespace corvale::entry
