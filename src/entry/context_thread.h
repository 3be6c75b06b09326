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
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>

namespace corvale::entry {

inline constexpr size_t kContextStackBytes = size_t{8} << 20;

int build_on_large_stack(const std::function<void()>& build, std::FILE* err = nullptr,
                         size_t stack_bytes = kContextStackBytes);

}  // namespace corvale::entry
