#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

// The forwarders are plain functions: no argument type checks of the
// header's own curl_easy_setopt macro here.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include "shared/curl_library.h"

namespace corvale::shared {
namespace {

// The file name libcurl's package installs (its ABI has kept major 4).
constexpr const char* kFileName = "libcurl.so.4";
constexpr const char* kNotLoaded = "the HTTP library (libcurl) could not be loaded";

// libcurl's handle, or null when it cannot be loaded (said once). Never
// closed: libcurl's global set-up lives for the process.
void* handle() {
  static std::once_flag once;
  static void* library = nullptr;
  std::call_once(once, [] {
    library = dlopen(kFileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = dlerror();
      std::fprintf(stderr, "HTTP library %s could not be loaded: %s\n", kFileName,
                   why ? why : "unknown error");
    }
  });
  return library;
}

void* resolve(const char* name) {
  void* h = handle();
  if (!h) return nullptr;
  void* fn = dlsym(h, name);
  if (!fn) std::fprintf(stderr, "HTTP library %s has no %s\n", kFileName, name);
  return fn;
}

}  // namespace

bool curl_library_loads() { return handle() != nullptr; }

}  // namespace corvale::shared

// Each forwarder finds its function once (a thread-safe static) and calls it.
#define CORVALE_CURL_CALL(RET, NAME, PARAMS, ARGS, FAILED)                                 \
  RET NAME PARAMS {                                                                        \
    using Fn = RET(*) PARAMS;                                                              \
    static const Fn fn = reinterpret_cast<Fn>(corvale::shared::resolve(#NAME));           \
    if (!fn) return FAILED;                                                                \
    return fn ARGS;                                                                        \
  }
#define CORVALE_CURL_VOID(NAME, PARAMS, ARGS)                                              \
  void NAME PARAMS {                                                                       \
    using Fn = void(*) PARAMS;                                                             \
    static const Fn fn = reinterpret_cast<Fn>(corvale::shared::resolve(#NAME));           \
    if (fn) fn ARGS;                                                                       \
  }

extern "C" {

CORVALE_CURL_CALL(CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)
CORVALE_CURL_CALL(curl_version_info_data*, curl_version_info, (CURLversion stamp), (stamp),
                  nullptr)
CORVALE_CURL_VOID(curl_free, (void* p), (p))

CORVALE_CURL_CALL(CURL*, curl_easy_init, (void), (), nullptr)
CORVALE_CURL_VOID(curl_easy_cleanup, (CURL * curl), (curl))
CORVALE_CURL_CALL(CURLcode, curl_easy_perform, (CURL * curl), (curl), CURLE_FAILED_INIT)
CORVALE_CURL_CALL(const char*, curl_easy_strerror, (CURLcode code), (code),
                  corvale::shared::kNotLoaded)

CORVALE_CURL_CALL(curl_slist*, curl_slist_append, (curl_slist * list, const char* text),
                  (list, text), nullptr)
CORVALE_CURL_VOID(curl_slist_free_all, (curl_slist * list), (list))

CORVALE_CURL_CALL(CURLU*, curl_url, (void), (), nullptr)
CORVALE_CURL_VOID(curl_url_cleanup, (CURLU * handle), (handle))
CORVALE_CURL_CALL(CURLUcode, curl_url_set,
                  (CURLU * handle, CURLUPart what, const char* part, unsigned int flags),
                  (handle, what, part, flags), CURLUE_BAD_HANDLE)
CORVALE_CURL_CALL(CURLUcode, curl_url_get,
                  (CURLU * handle, CURLUPart what, char** part, unsigned int flags),
                  (handle, what, part, flags), CURLUE_BAD_HANDLE)

// The option's value is read by the option's type, as libcurl reads it
// itself (a long, an object pointer, a function pointer, a curl_off_t or a
// blob pointer), and passed on as that type.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  using Fn = CURLcode (*)(CURL*, CURLoption, ...);
  static const Fn fn = reinterpret_cast<Fn>(corvale::shared::resolve("curl_easy_setopt"));
  if (!fn) return CURLE_FAILED_INIT;
  va_list values;
  va_start(values, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = fn(curl, option, va_arg(values, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = fn(curl, option, va_arg(values, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using AnyFunction = void (*)();
    code = fn(curl, option, va_arg(values, AnyFunction));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = fn(curl, option, va_arg(values, curl_off_t));
  } else {
    code = fn(curl, option, va_arg(values, void*));
  }
  va_end(values);
  return code;
}

}  // extern "C"
