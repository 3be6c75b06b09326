// Result<T, E>: an operation's value or its error record. Errors are values;
// no exception crosses a module boundary.
//
//   Result<int, Error> parse(std::string_view);
//   Result<int, Error> twice(std::string_view s) {
//     int v = TRY(parse(s));          // returns the error early
//     return v * 2;
//   }
//   return Err{Error{"bad input"}};  // or: return err(Error{...});
//
// In a coroutine, CO_TRY declares a variable from a Result, or co_returns its
// error (mapped through an optional function first):
//   CO_TRY(auto rows, co_await std::move(read), media_command_error);
//   CO_TRY(co_await std::move(write));       // a Result<void>
// MUST(expr) yields the value of a call that cannot fail, and stops the
// program with the expression, the place and the error when it does:
//   auto stmt = MUST(Statement::prepare(db, kConstantSql));
//
// value() (and *, ->) on an error, or error() on a value, stops the program
// with a message in every build type.
#pragma once  // Map: docs/architecture.md#base

#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvale {

// Wraps an error so that Result<T, E> can be built from it even when T and E
// are the same type.
template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

// The plain error record used where a module has no error type of its own.
struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

namespace detail {

// A text for an error record in a stop message: its to_string (free, found
// by lookup, or member), its `message` or `text`, or the string itself.
template <class E>
std::string describe_error(const E& e) {
  if constexpr (std::is_convertible_v<const E&, std::string_view>) {
    return std::string(std::string_view(e));
  } else if constexpr (requires {
                         { to_string(e) } -> std::convertible_to<std::string>;
                       }) {
    return to_string(e);
  } else if constexpr (requires {
                         { e.to_string() } -> std::convertible_to<std::string>;
                       }) {
    return e.to_string();
  } else if constexpr (requires {
                         { e.message } -> std::convertible_to<std::string>;
                       }) {
    return e.message;
  } else if constexpr (requires {
                         { e.text } -> std::convertible_to<std::string>;
                       }) {
    return e.text;
  } else {
    return "(no text)";
  }
}

[[noreturn]] inline void result_stop(const char* what, const std::string& detail) {
  std::fprintf(stderr, "corvale: %s: %s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

[[noreturn]] inline void must_stop(const char* expr, const char* file, int line,
                                   const std::string& detail) {
  std::fprintf(stderr, "corvale: %s:%d: MUST(%s) failed: %s\n", file, line, expr, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace detail

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <class U = T, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                  !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class G, class = std::enable_if_t<std::is_constructible_v<E, G&&>>>
  Result(Err<G> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    check_value();
    return std::get<0>(v_);
  }
  const T& value() const& {
    check_value();
    return std::get<0>(v_);
  }
  T&& value() && {
    check_value();
    return std::get<0>(std::move(v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & {
    check_error();
    return std::get<1>(v_);
  }
  const E& error() const& {
    check_error();
    return std::get<1>(v_);
  }
  E&& error() && {
    check_error();
    return std::get<1>(std::move(v_));
  }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  void check_value() const {
    if (!ok()) detail::result_stop("value() of an error", detail::describe_error(std::get<1>(v_)));
  }
  void check_error() const {
    if (ok()) detail::result_stop("error() of a value", "the operation succeeded");
  }

  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class G, class = std::enable_if_t<std::is_constructible_v<E, G&&>>>
  Result(Err<G> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  void value() const { check_value(); }

  E& error() & {
    check_error();
    return std::get<1>(v_);
  }
  const E& error() const& {
    check_error();
    return std::get<1>(v_);
  }
  E&& error() && {
    check_error();
    return std::get<1>(std::move(v_));
  }

 private:
  void check_value() const {
    if (!ok()) detail::result_stop("value() of an error", detail::describe_error(std::get<1>(v_)));
  }
  void check_error() const {
    if (ok()) detail::result_stop("error() of a value", "the operation succeeded");
  }

  std::variant<std::monostate, E> v_;
};

}  // namespace corvale

// TRY(expr): evaluates a Result; on error returns the error from the
// enclosing function (its error type must be constructible from it), else
// yields the value. Uses a GNU statement expression, as g++ and clang allow.
#define TRY(expr)                                                                                 \
  ({                                                                                              \
    auto _corvale_try_result = (expr);                                                            \
    if (!_corvale_try_result.ok()) return ::corvale::Err{std::move(_corvale_try_result).error()}; \
    std::move(_corvale_try_result).value();                                                       \
  })

// MUST(expr): evaluates a Result that cannot be an error (a constant
// statement, a value already checked) and yields its value; an error stops
// the program with the expression, the file and line, and the error's text.
#define MUST(expr)                                                          \
  ({                                                                        \
    auto _corvale_must_result = (expr);                                     \
    if (!_corvale_must_result.ok())                                         \
      ::corvale::detail::must_stop(                                         \
          #expr, __FILE__, __LINE__,                                        \
          ::corvale::detail::describe_error(_corvale_must_result.error())); \
    std::move(_corvale_must_result).value();                                \
  })

// CO_TRY for coroutines, as a statement (g++ does not accept co_await inside
// a statement expression):
//   CO_TRY(expr);               a Result<void>: co_returns its error
//   CO_TRY(decl, expr);         declares `decl` from the value, or co_returns the error
//   CO_TRY(decl, expr, map);    as above, co_returning Err{map(error)}
// The coroutine's result must be constructible from the (mapped) Err. One
// CO_TRY per line.
#define CORVALE_RESULT_CONCAT_INNER(a, b) a##b
#define CORVALE_RESULT_CONCAT(a, b) CORVALE_RESULT_CONCAT_INNER(a, b)
#define CORVALE_CO_TRY_NAME CORVALE_RESULT_CONCAT(_corvale_co_try_, __LINE__)
#define CORVALE_CO_TRY_VOID(expr)                           \
  auto CORVALE_CO_TRY_NAME = (expr);                        \
  if (!CORVALE_CO_TRY_NAME.ok()) co_return ::corvale::Err { \
      std::move(CORVALE_CO_TRY_NAME).error()                \
    }
#define CORVALE_CO_TRY_DECL(decl, expr)                                                            \
  auto CORVALE_CO_TRY_NAME = (expr);                                                               \
  if (!CORVALE_CO_TRY_NAME.ok()) co_return ::corvale::Err{std::move(CORVALE_CO_TRY_NAME).error()}; \
  decl = std::move(CORVALE_CO_TRY_NAME).value()
#define CORVALE_CO_TRY_MAP(decl, expr, map)                                  \
  auto CORVALE_CO_TRY_NAME = (expr);                                         \
  if (!CORVALE_CO_TRY_NAME.ok())                                             \
    co_return ::corvale::Err{(map)(std::move(CORVALE_CO_TRY_NAME).error())}; \
  decl = std::move(CORVALE_CO_TRY_NAME).value()
#define CORVALE_CO_TRY_PICK(_1, _2, _3, name, ...) name
#define CO_TRY(...)                                                                              \
  CORVALE_CO_TRY_PICK(__VA_ARGS__, CORVALE_CO_TRY_MAP, CORVALE_CO_TRY_DECL, CORVALE_CO_TRY_VOID, \
                      unused)                                                                    \
  (__VA_ARGS__)
