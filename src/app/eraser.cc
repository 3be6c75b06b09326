#include "app/eraser.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <thread>

#include "base/child_process.h"
#include "app/instance_finder.h"
#include "app/path_removal.h"
#include "app/web_url.h"

namespace corvale::app {
namespace {

// Stops the user's other processes of `executable` until none is left or
// the limit has passed. Does nothing when the executable cannot be found.
void stop_other_instances(const EraserOptions& o, const std::function<void(milliseconds)>& sleep) {
  const Clock& clock = *o.clock;
  auto t0 = clock.monotonic();
  const char* exe_path = o.executable.empty() ? "/proc/self/exe" : o.executable.c_str();
  for (;;) {
    auto exe = executable_id(exe_path);
    if (!exe.ok()) return;
    auto pids = other_instance_pids(*exe, ::getuid(), ::getpid());
    if (pids.empty()) return;
    if (clock.monotonic() - t0 > o.times.stop_others_limit) return;
    for (pid_t pid : pids) (void)stop_instance(pid, *exe, ::getuid());
    sleep(o.times.stop_round_pause);
  }
}

}  // namespace

std::optional<Plan> read_erase_plan(int fd) {
  std::string line;
  bool failed = false;
  char buf[4096];
  bool have_line = false;
  std::string rest;
  while (!have_line) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    std::string_view chunk(buf, static_cast<size_t>(n));
    size_t lf = chunk.find('\n');
    if (lf != std::string_view::npos) {
      line.append(chunk.substr(0, lf + 1));
      have_line = true;
    } else {
      line.append(chunk);
    }
  }
  std::optional<Plan> plan;
  if (!failed) plan = parse_plan(trim_unicode_whitespace(line));
  // The end of input is the sign that the desktop process has ended.
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  return plan;
}

ErasePassResult erase_planned_paths(const EraseScope& scope, const std::vector<std::string>& paths,
                                    milliseconds budget, milliseconds round_pause,
                                    const Clock& clock,
                                    const std::function<void(milliseconds)>& sleep) {
  ErasePassResult result;
  std::vector<std::string> work;
  for (const auto& p : paths) {
    if (!is_erasable_path(scope, p)) {
      result.rejected.push_back(p);
      continue;
    }
    bool repeat = false;
    for (const auto& w : work)
      if (w == p || same_path(w, p)) repeat = true;
    if (!repeat) work.push_back(p);
  }
  auto start = clock.monotonic();
  for (;;) {
    std::vector<std::string> retry;
    for (const auto& p : work)
      if (remove_path_nofollow(p).outcome == RemoveOutcome::Failed) retry.push_back(p);
    if (retry.empty()) return result;
    if (clock.monotonic() - start >= budget) {
      result.failed = std::move(retry);
      return result;
    }
    sleep(round_pause);
    work = std::move(retry);
  }
}

int run_erase_app_data(const EraserOptions& o) {
  std::function<void(milliseconds)> sleep = o.sleep;
  if (!sleep) sleep = [](milliseconds d) { std::this_thread::sleep_for(d); };

  // The plan reader blocks on the input until it ends; it is not joined, so
  // it owns a duplicate of the descriptor and the channel's sending end.
  int fd = ::fcntl(o.input_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return 2;
  auto promise = std::make_shared<std::promise<std::optional<Plan>>>();
  auto received = promise->get_future();
  std::thread([fd, promise] {
    UniqueFd input(fd);
    promise->set_value(read_erase_plan(input.get()));
  }).detach();

  if (received.wait_for(o.times.plan_wait) != std::future_status::ready) return 2;
  std::optional<Plan> plan = received.get();
  if (!plan) return 2;
  auto scope = erase_scope_roots(plan->identifier);
  if (!scope) return 2;

  stop_other_instances(o, sleep);

  sleep(o.times.before_first_pass);
  auto first = erase_planned_paths(*scope, plan->paths, o.times.first_pass_budget,
                                   o.times.erase_round_pause, *o.clock, sleep);
  sleep(o.times.between_passes);
  auto second = erase_planned_paths(*scope, plan->paths, o.times.second_pass_budget,
                                    o.times.erase_round_pause, *o.clock, sleep);
  return (!first.rejected.empty() || !second.failed.empty()) ? 1 : 0;
}

}  // namespace corvale::app
