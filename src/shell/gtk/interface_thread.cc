/*
 * Keeps the marked thread in one atomic and compares each caller with it; a function from another
 * thread is moved to the heap and handed to the default main context as a one-shot idle source.
 */
#include "shell/gtk/interface_thread.h"

#include <glib.h>

#include <atomic>

namespace corvale::shell {

namespace {
std::atomic<GThread*> g_interface_thread{nullptr};
}  // namespace

void mark_interface_thread() { g_interface_thread.store(g_thread_self()); }

// False on every thread until mark_interface_thread has run, so functions passed earlier are
// queued.
bool on_interface_thread() { return g_thread_self() == g_interface_thread.load(); }

void run_on_interface_thread(std::function<void()> fn) {
  if (on_interface_thread()) {
    fn();
    return;
  }
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace corvale::shell
