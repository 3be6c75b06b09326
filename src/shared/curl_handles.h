// Owning handles for libcurl objects and the process-wide libcurl set-up,
// for the program's HTTPS clients (the pack downloads, the store client).
// Header only: each client links libcurl itself.
//
//   curl_global_init_once();
//   CurlEasy easy(curl_easy_init());
//   CurlList headers;
//   if (!curl_list_append(headers, "Accept: application/json")) ...
#pragma once  // Map: docs/architecture.md#shared

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

namespace corvale::shared {

// curl_global_init once per process, before the first handle is made.
inline void curl_global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlEasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextFree {
  void operator()(char* s) const { curl_free(s); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;
using CurlText = std::unique_ptr<char, CurlTextFree>;

// Appends `entry` to a libcurl list; false (the list kept whole) when the
// list cannot grow.
inline bool curl_list_append(CurlList& list, const std::string& entry) {
  curl_slist* grown = curl_slist_append(list.get(), entry.c_str());
  if (!grown) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

}  // namespace corvale::shared
