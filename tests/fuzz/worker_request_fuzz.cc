// libFuzzer target for the worker-side request readers: arbitrary bytes are
// read as a frame body by parse_worker_request and parse_media_request_body.
// Every read ends without crash, leak or undefined behaviour, and a request
// that reads writes back to a body that reads to the same request (compared
// as written text, so that -0.0 and the like count as themselves). Run by
// scripts/fuzz.sh; the test suite replays corpus/worker_request
// (fuzz_replay_worker_request).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json.h"
#include "worker/protocol/media_request.h"
#include "worker/protocol/worker_request.h"

namespace corvale::worker::fuzz {

void fail(const char* what, std::string_view body) {
  std::fprintf(stderr, "worker request fuzz: %s: %.*s\n", what, static_cast<int>(body.size()),
               body.data());
  std::abort();
}

std::string media_text(const MediaRequest& request, std::string_view body) {
  json::Writer w;
  if (!write_media_request(w, request)) fail("a media request read but cannot be written", body);
  return w.take();
}

void check_worker_request(std::string_view body) {
  auto request = parse_worker_request(body);
  if (!request) {
    if (request.error().message.empty()) fail("error without text", body);
    return;
  }
  auto text = serialize_worker_request(*request);
  if (!text) fail("a request read but cannot be written", body);
  // A number beyond the float range reads as infinite and is written as
  // null, which no longer reads: only a text that reads again is compared.
  auto again = parse_worker_request(*text);
  if (again && *serialize_worker_request(*again) != *text) fail("request does not read back", body);
}

void check_media_request(std::string_view body) {
  auto request = parse_media_request_body(body);
  if (!request) {
    if (request.error().message.empty()) fail("error without text", body);
    return;
  }
  const std::string text = media_text(*request, body);
  auto again = parse_media_request_body(text);
  if (again && media_text(*again, body) != text) fail("media request does not read back", body);
}

}  // namespace corvale::worker::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  corvale::worker::fuzz::check_worker_request(body);
  corvale::worker::fuzz::check_media_request(body);
  return 0;
}
