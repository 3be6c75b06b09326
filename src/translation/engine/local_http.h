// local_server_request: the small HTTP/1.1 client that talks to the
// language-model server on 127.0.0.1 (its readiness check and completion
// requests). One connection per call, so several threads may call it at once.
//
//   auto reply = local_server_request(port, "GET", "/health", "", 2, key);
//   if (reply && reply->status == 200) ...;       // else reply.error().message
//
// The request head is fixed: method, path, "HTTP/1.1", Host 127.0.0.1,
// Content-Type application/json, Content-Length, an Authorization bearer line
// when a key is given, and "Connection: close". The response is read until
// the server closes the connection, at most 1 MiB (the rest is left unread);
// Content-Length is not consulted, and a head naming the chunked transfer
// encoding (any letter case) has its body decoded. Errors are texts:
// "malformed HTTP response" (no blank line after the head), "malformed HTTP
// status", "malformed chunked body", or the system's text for connection,
// time-out and I/O failures.
#pragma once  // Map: docs/architecture.md#translation

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvale::translation {

inline constexpr size_t kLocalResponseLimit = 1'048'576;

struct LocalReply {
  uint16_t status = 0;
  std::string body;  // raw bytes
};

// `timeout_seconds` sets the socket's receive and send time-outs (0: none).
// `api_key`, when not empty, is sent as "Authorization: Bearer <key>".
Result<LocalReply, Error> local_server_request(uint16_t port, std::string_view method,
                                               std::string_view path, std::string_view body,
                                               uint32_t timeout_seconds,
                                               std::string_view api_key = {});

// The body of a chunked response: chunk-size lines in hexadecimal (an
// optional leading "+", extensions after ";" ignored), data, two skipped
// bytes; a size of 0 ends it and trailers are ignored. Any fault gives
// "malformed chunked body".
Result<std::string, Error> decode_chunked_body(std::string_view bytes);

}  // namespace corvale::translation
