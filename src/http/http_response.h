// An answer of the HTTP server: status, header fields, a body held in
// memory and an optional part of an open file streamed after it.
//
// The server adds Content-Length itself (from the body and the file part)
// and Connection: close when the connection ends; a "Content-Length" among
// `headers` only sets what a HEAD answer announces.
#pragma once  // Map: docs/architecture.md#http

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
  // A body built once and shared by many answers, sent in place of `body`
  // when set, never copied.
  std::shared_ptr<const std::string> shared_body;
  static HttpResponse empty(int status) { return HttpResponse{status, {}, {}, std::nullopt, {}}; }
  std::string_view body_text() const { return shared_body ? std::string_view(*shared_body) : body; }
};

using HttpRespond = std::function<void(HttpResponse)>;

}  // namespace corvale::http
