// The interface thread: the one thread that may call GTK and WebKit. It is
// the thread that made the desktop shell (mark_interface_thread).
//
// run_on_interface_thread runs a function there: at once when called on
// it, else queued to the default main context, run by the loop in call
// order. Unlike g_main_context_invoke, it never runs the function on the
// calling thread when the interface thread merely holds no loop at that
// moment (before the loop starts, between iterations, after it ends).
#pragma once

#include <functional>

namespace corvale::shell {

// Makes the calling thread the interface thread.
void mark_interface_thread();
bool on_interface_thread();

void run_on_interface_thread(std::function<void()> fn);

}  // namespace corvale::shell
