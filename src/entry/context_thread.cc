#include "entry/context_thread.h"

#include <pthread.h>

#include <cstdlib>
#include <exception>
#include <string>

namespace corvale::entry {

namespace {

struct ThreadJob {
  const std::function<void()>* build = nullptr;
  bool failed = false;
  std::string what;
};

void* run_job(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  try {
    (*job->build)();
  } catch (const std::exception& e) {
    job->failed = true;
    job->what = e.what();
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

[[noreturn]] void fatal(const char* message) {
  std::fprintf(stderr, "corvale: %s\n", message);
  std::abort();
}

}  // namespace

int build_on_large_stack(const std::function<void()>& build, std::FILE* err, size_t stack_bytes) {
  if (err == nullptr) err = stderr;
  ThreadJob job;
  job.build = &build;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) fatal("unable to create thread with 8MiB stack");
  if (pthread_attr_setstacksize(&attr, stack_bytes) != 0) {
    pthread_attr_destroy(&attr);
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &run_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.failed) return 0;
  std::string line = "corvale: the generated application context failed during its creation";
  if (!job.what.empty()) line += ": " + job.what;
  std::fprintf(err, "%s\n", line.c_str());
  std::fflush(err);
  return 101;
}

}  // namespace corvale::entry
