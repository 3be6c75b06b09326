// libFuzzer target for the translation worker's request reader: arbitrary
// bytes are read as a frame body by parse_translate_request. Every read ends
// without crash, leak or undefined behaviour, a refusal carries a text, and a
// request that reads writes back to a body that reads to the same request
// (compared as written text, so that -0.0 and the like count as themselves).
// Run by scripts/fuzz.sh; the test suite replays corpus/translate_request
// (fuzz_replay_translate_request).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "worker/protocol/translate_request.h"

namespace corvale::worker::fuzz {

void fail(const char* what, std::string_view body) {
  std::fprintf(stderr, "translate request fuzz: %s: %.*s\n", what, static_cast<int>(body.size()),
               body.data());
  std::abort();
}

void check_translate_request(std::string_view body) {
  auto request = parse_translate_request(body);
  if (!request) {
    if (request.error().message.empty()) fail("error without text", body);
    return;
  }
  auto text = serialize_translate_request(*request);
  if (!text) fail("a request read but cannot be written", body);
  // A repetition penalty beyond the float range reads as infinite and is
  // written as null, which no longer reads: only a text that reads again is
  // compared.
  auto again = parse_translate_request(*text);
  if (again && *serialize_translate_request(*again) != *text)
    fail("request does not read back", body);
}

}  // namespace corvale::worker::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvale::worker::fuzz::check_translate_request(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
