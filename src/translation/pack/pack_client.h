// The HTTP client of pack downloads, on libcurl.
//
// HTTPS only, the system's certificate store, 8 s to connect, a transfer
// that receives nothing for 60 s ends (there is no limit on a whole
// transfer), user agent "Quillory/0.3.39 translation-pack". Redirects are
// followed here, hop by hop, so that pack_redirect_policy sees every
// target: at most 4 are followed, each only into the accepted domains.
//
//   auto client = build_pack_client(hosts);
//   PackResponseOutcome r = client->get(url, offset, sink);
//
// One client serves all files of one download; it is used by one thread at
// a time. Tests set `ca_file` to their own authority and `connect_to` to
// send "host:443" to a loopback port, so that the host rules stay exact.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "translation/pack/pack_error.h"
#include "translation/pack/pack_hosts.h"

namespace corvale::translation {

inline constexpr std::string_view kPackUserAgent = "Quillory/0.3.39 translation-pack";
inline constexpr long kPackConnectTimeoutMs = 8'000;
inline constexpr long kPackStallSeconds = 60;
// The addresses one request may visit, the first included.
inline constexpr size_t kPackMaxAddresses = 5;

// What a failed request gives as its text: a code the interface shows in the
// user's language, so a failed download says what failed in words.
inline constexpr std::string_view kTooManyRedirects = "NET_REDIRECTS";
inline constexpr std::string_view kUnapprovedRedirect = "NET_REDIRECT_REFUSED";
// No connection: the host's name does not resolve or nobody answers on it
// (no network, the address unreachable).
inline constexpr std::string_view kNetOffline = "NET_OFFLINE";
inline constexpr std::string_view kNetTimeout = "NET_TIMEOUT";
// The secure connection could not be made or its certificate checked.
inline constexpr std::string_view kNetTls = "NET_TLS";
inline constexpr std::string_view kNetNoReply = "NET_NO_REPLY";
// The server's answer did not fit the request (a range it was not asked for).
inline constexpr std::string_view kNetBadReply = "NET_BAD_REPLY";
// Any other transfer failure.
inline constexpr std::string_view kNetBroken = "NET_BROKEN";

struct PackClientSettings {
  PackHosts hosts = default_pack_hosts();
  // Test-only: a certificate authority file used instead of the system's
  // store, and libcurl connect-to entries ("host:443:127.0.0.1:port").
  std::optional<std::string> ca_file;
  std::vector<std::string> connect_to;
};

// Follow the redirect, or refuse it with this text.
using RedirectVerdict = std::optional<std::string>;

// Whether a redirect to `target` may be followed after `requested`
// addresses (the first request included) were asked for: kTooManyRedirects
// once 5 were, kUnapprovedRedirect for a target
// that is_allowed_redirect turns away (or that does not parse).
RedirectVerdict pack_redirect_policy(const std::optional<PackUrl>& target,
                                     std::span<const std::string> requested,
                                     const PackHosts& hosts);

// The first byte position of a Content-Range value ("bytes 100-199/1000"
// gives 100); none for another unit, "*", no digits, any other character
// or a number past 64 bits.
std::optional<uint64_t> content_range_start(std::string_view value);

// The failure text of a reply with an unwanted status:
// NET_HTTP {"status":"404"}.
std::string http_failure_text(long status);

// The failure code of a libcurl result (a CURLcode): kNetOffline,
// kNetTimeout, kNetTls or kNetBroken.
std::string_view transfer_failure_code(int curl_code);

struct PackHeader {
  std::string name;
  std::string value;
};

// The final response's head; the body follows in chunks.
struct PackResponseHead {
  long status = 0;
  std::vector<PackHeader> headers;
  // The value of the first header named `name` (ASCII case ignored).
  const std::string* find(std::string_view name) const;
};

// Receives the final response of a request. Returning false from either
// call ends the transfer; the sink keeps its own reason.
class PackResponseSink {
 public:
  virtual ~PackResponseSink() = default;
  virtual bool on_head(const PackResponseHead& head) = 0;
  virtual bool on_chunk(std::string_view chunk) = 0;
};

// How a request ended.
struct PackRequestFailed {  // no final response: connection, TLS, refused redirect
  std::string text;
};
struct PackBodyFailed {  // the body broke off (time-out, reset)
  std::string text;
};
struct PackStoppedBySink {};
struct PackBodyEnded {};
using PackResponseOutcome =
    std::variant<PackBodyEnded, PackStoppedBySink, PackRequestFailed, PackBodyFailed>;

class PackClient {
 public:
  virtual ~PackClient() = default;
  // GET `url` (with "Range: bytes=<from>-" when `range_from` is set),
  // following allowed redirects; the final response goes to `sink`.
  virtual PackResponseOutcome get(const std::string& url, std::optional<uint64_t> range_from,
                                  PackResponseSink& sink) = 0;
};

// PackNetwork with libcurl's text when the client cannot be made.
Result<std::unique_ptr<PackClient>, PackError> build_pack_client(PackClientSettings settings);

}  // namespace corvale::translation
