// Building the desktop program's application context on a thread of its
// own with an 8 MiB stack (the context's construction is deep), waiting for
// it before the window shell starts.
//
//   int code = build_on_large_stack([&] { context = make_app_context(); });
//   if (code != 0) return code;   // 101: the construction failed
//
// A thread that cannot be created stops the program with "unable to create
// thread with 8MiB stack". A construction that ends with an exception
// writes one line saying so to `err` (standard error when null) and gives
// 101; otherwise 0.
//
// run_with_large_stack_context does both steps of the desktop entry: the
// context is built there, then `run(context)` runs on the calling thread
// and its value is the exit code; a failed build returns 101 and runs
// nothing.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <type_traits>

namespace corvale::entry {

inline constexpr size_t kContextStackBytes = size_t{8} << 20;

int build_on_large_stack(const std::function<void()>& build, std::FILE* err = nullptr,
                         size_t stack_bytes = kContextStackBytes);

template <class Build, class Run>
int run_with_large_stack_context(Build build, Run run, std::FILE* err = nullptr) {
  std::optional<std::invoke_result_t<Build&>> context;
  const int code = build_on_large_stack([&] { context.emplace(build()); }, err);
  if (code != 0) return code;
  return run(*context);
}

}  // namespace corvale::entry
