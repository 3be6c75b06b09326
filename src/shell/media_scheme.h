// Requests of the `media` scheme and their answers.
//
// The page reaches registered media at media://localhost/<token>. The shell
// reads the token (one path segment of unreserved characters: nothing that
// could name a folder, climb out of one or be percent-decoded into one) and
// hands the request to the media gate; before set-up has made the gate
// every request is answered 503 with an empty body. The gate, and the
// responder behind it, answer through `MediaRespond` exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvale::shell {

// The asset token of a media URI, or none when the URI is not
// media://localhost/<token> with a token of 1 to 128 characters from
// [A-Za-z0-9_-] (a query or fragment is ignored).
std::optional<std::string> media_token_from_uri(std::string_view uri);

struct MediaRequest {
  std::string uri;
  std::string method;                // "GET", "HEAD", ...
  std::string token;                 // from media_token_from_uri
  std::optional<std::string> range;  // the Range header, when sent
};

struct MediaResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  static MediaResponse empty(int status) { return MediaResponse{status, {}, {}}; }
};

using MediaRespond = std::function<void(MediaResponse)>;
// The media request gate: takes the request and answers through `respond`,
// now or later, from any thread.
using MediaGate = std::function<void(MediaRequest, MediaRespond)>;

// Byte ranges of a "Range" header against a resource of `size` bytes.
struct WholeRange {};  // no usable range: the whole resource (200)
struct ByteRange {     // one satisfiable range (206), inclusive
  uint64_t first = 0;
  uint64_t last = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
struct UnsatisfiableRange {};  // 416
using RangeChoice = std::variant<WholeRange, ByteRange, UnsatisfiableRange>;

// Reads a single "bytes=" range: "a-b", "a-" and the suffix "-n". A header
// that is not a byte range, or names several ranges, is ignored (whole
// resource), as a server may do; a syntactically valid range starting past
// the end, or a zero suffix, is unsatisfiable.
RangeChoice choose_byte_range(std::string_view header, uint64_t size);

// "bytes first-last/size".
std::string content_range_text(const ByteRange& range, uint64_t size);

// Decides the answer for one scheme request before the gate: a URI that
// names no token gets 404, a method other than GET or HEAD 405, no gate 503.
// Returns none when the request should go to the gate.
std::optional<MediaResponse> media_precheck(const MediaRequest& request, bool gate_ready);

}  // namespace corvale::shell
