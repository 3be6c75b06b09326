#include "shell/gtk/beside_loop.h"

#include <glib.h>
#include <pthread.h>

#include <atomic>

namespace corvale::shell {

namespace {

struct Job {
  const std::function<void()>* work = nullptr;
  GMainContext* context = nullptr;
  std::atomic<bool> done{false};
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  (*job->work)();
  job->done.store(true);
  // The wake-up stays pending until the loop's next poll has seen it, so a
  // loop about to block still returns and finds `done`.
  g_main_context_wakeup(job->context);
  return nullptr;
}

}  // namespace

void run_beside_loop(const std::function<void()>& work) {
  Job job;
  job.work = &work;
  job.context = g_main_context_default();
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    work();
    return;
  }
  pthread_t thread;
  bool made = pthread_attr_setstacksize(&attr, kBesideLoopStackBytes) == 0 &&
              pthread_create(&thread, &attr, &run_job, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!made) {
    work();
    return;
  }
  while (!job.done.load()) g_main_context_iteration(job.context, TRUE);
  pthread_join(thread, nullptr);
}

}  // namespace corvale::shell
