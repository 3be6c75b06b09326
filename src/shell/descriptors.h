// Descriptor hygiene of the desktop process: every descriptor it holds is
// close-on-exec, so child processes (workers, tools, the browser opener)
// inherit nothing but what they are given explicitly.
#pragma once

namespace corvale::shell {

// Sets FD_CLOEXEC on every open descriptor above standard error (read from
// /proc/self/fd). Returns how many descriptors it had to change.
int mark_descriptors_close_on_exec();

}  // namespace corvale::shell
