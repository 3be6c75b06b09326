// libFuzzer target for what the media listener takes from a request: the head
// reader (request line, fields, keep-alive) and the byte-range reader. A
// parsed head must hold only the bytes its rules allow, and a range must lie
// inside the file. Run by scripts/fuzz.sh; the test suite replays
// corpus/media_request (fuzz_replay_media_request).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "commands/playback/byte_range.h"
#include "http/http_head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale;
  // The first eight bytes give the file length of the range check.
  uint64_t length = 0;
  if (size >= 8) {
    std::memcpy(&length, data, 8);
    data += 8;
    size -= 8;
  }
  std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto range = commands::playback::parse_byte_range(text, length);
  if (range.kind == commands::playback::RangeRequest::Kind::range) {
    if (length == 0 || range.range.start > range.range.end || range.range.end >= length)
      std::abort();
  }

  if (auto head = http::parse_request_head(text)) {
    if (head->method.empty() || head->target.empty()) std::abort();
    for (char c : head->target)
      if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
        std::abort();
    if (head->headers.size() > http::kMaxRequestHeaders) std::abort();
    for (const auto& [name, value] : head->headers) {
      if (name.empty()) std::abort();
      for (char c : value)
        if (c == '\r' || c == '\n' || c == '\0') std::abort();
      if (!value.empty() && (value.front() == ' ' || value.back() == ' ')) std::abort();
    }
    (void)http::keeps_alive(*head);
    for (std::string_view range : http::header_values(*head, "range"))
      (void)commands::playback::parse_byte_range(range, length);
  }
  return 0;
}
