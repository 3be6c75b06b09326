// Work that runs on a thread of its own while the interface thread's main
// loop goes on: the desktop set-up (opening the catalogue, starting the
// services) runs there, so the web view's navigation, its web process and
// every call queued with run_on_interface_thread (events, the pickers)
// are served meanwhile instead of waiting for the set-up's end.
//
//   run_beside_loop([&] { outcome = run_desktop_setup(...); });
//   // back on the interface thread, set-up done
//
// Called on the interface thread outside its own loop (before gtk_main);
// returns once `work` has ended, having iterated the default main context
// until then. The thread has an 8 MiB stack, as deep as the main thread's.
// When no thread can be made, `work` runs on the calling thread (the loop
// then waits for it, as it would without this).
#pragma once

#include <cstddef>
#include <functional>

namespace corvale::shell {

inline constexpr size_t kBesideLoopStackBytes = size_t{8} << 20;

void run_beside_loop(const std::function<void()>& work);

}  // namespace corvale::shell
