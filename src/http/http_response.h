// An answer of the HTTP server: status, header fields, a body held in
// memory and an optional part of an open file streamed after it.
//
// The server adds Content-Length itself (from the body and the file part)
// and Connection: close when the connection ends; a "Content-Length" among
// `headers` only sets what a HEAD answer announces.
#pragma once  // Map: docs/architecture.md#http

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/file_slice.h"

namespace corvale::http {

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Streamed after `body`.
  std::optional<FileSlice> file;
  static HttpResponse empty(int status) { return HttpResponse{status, {}, {}, std::nullopt}; }
};

using HttpRespond = std::function<void(HttpResponse)>;

}  // namespace corvale::http
