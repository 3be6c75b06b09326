// The store's HTTP client: the one product request a code, on libcurl, and
// every way it can end turned into a FetchOutcome for the fetch loop.
//
//   auto client = build_store_client(StoreClientSettings{});   // once a loop
//   if (!client.ok())
//   fail(StoreFailure{store_failure::Client{short_error_text(client.error().text)}}); FetchOutcome
//   o = fetch_store_product(*client, "RJ01234567");
//
// This is the only place that talks to the store, and every byte of its
// answer is outside input. The client keeps one libcurl handle, so its
// connections are reused between requests; it is used by one thread at a
// time (the fetch loop sends one request at a time).
//
// The request: GET https://<host>/maniax/api/=/product.json?workno=<code>,
// the code percent-encoded as a query value (a code altered in the catalogue
// cannot change the address's shape), "Accept: application/json" and the
// user agent "Quillory/0.3.39 (+<contact URL>)". HTTPS only, with peer and
// host verification against the system's certificate store. libcurl never
// follows a redirect: our own loop resolves `Location` against the current
// address and follows only what is_store_https_url allows. Only the body of
// a 200 answer is read, into one buffer of at most 4,194,304 bytes; other
// answers end at their head.
//
// Outcomes and their texts:
//   200 with the whole body     parse_store_product(body, code)
//   403                         Blocked "HTTP_403", forbidden
//   429, 503, 3xx not followed  Blocked "HTTP_<status>"
//   other 5xx                   Retry "HTTP_<status>"
//   any other status            Failed "HTTP_<status>"
//   body beyond the limit       Failed "TOO_LARGE" (an announced length
//                               beyond it stops at the head)
//   unparsable Location         Blocked "REDIRECT"
//   time-out (connect or total) Retry "TIMEOUT"
//   any other transport error   Retry "NETWORK: " and the first 200
//                               characters of libcurl's error text
#pragma once  // Map: docs/architecture.md#dlsite

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "dlsite/product.h"

namespace corvale::dlsite {

inline constexpr std::string_view kStoreAgentProduct = "Quillory/0.3.39";
inline constexpr size_t kMaxStoreBodyBytes = 4'194'304;
// The most bytes of the heads of one answer; more fails it as TOO_LARGE, as
// does a single header line longer than libcurl takes.
inline constexpr size_t kMaxStoreHeadBytes = 65'536;
// The addresses one exchange may request, the first included: at most two
// redirects are followed.
inline constexpr size_t kMaxStoreUrls = 3;
inline constexpr std::string_view kStoreProductPath = "/maniax/api/=/product.json";

inline constexpr std::string_view kTooLarge = "TOO_LARGE";
inline constexpr std::string_view kRedirectError = "REDIRECT";
inline constexpr std::string_view kTimeout = "TIMEOUT";
inline constexpr std::string_view kNetworkPrefix = "NETWORK: ";

// What the caller fills in; the defaults are the running program's.
struct StoreClientSettings {
  // The store's web host: the request goes there, and redirects are
  // followed only within it.
  std::string host = "www.dlsite.com";
  // The program maker's contact address, named in the user agent.
  std::string contact_url = "https://github.com/corvale/corvale";
  std::chrono::milliseconds connect_timeout{15'000};
  // From the start of connecting until the last byte of the body, over all
  // the redirects of one exchange.
  std::chrono::milliseconds total_timeout{30'000};
  // Test-only: a certificate authority file used instead of the system's
  // store, and libcurl connect-to entries ("store.test:443:127.0.0.1:port")
  // that send the host to a loopback port while every address keeps it.
  std::optional<std::string> ca_file;
  std::vector<std::string> connect_to;
};

// libcurl's text when the client cannot be made or set up.
struct StoreClientError {
  std::string text;
  friend bool operator==(const StoreClientError&, const StoreClientError&) = default;
};

class StoreClient {
 public:
  struct State;
  explicit StoreClient(std::unique_ptr<State> state);
  StoreClient(StoreClient&&) noexcept;
  StoreClient& operator=(StoreClient&&) noexcept;
  ~StoreClient();

 private:
  friend FetchOutcome fetch_store_product(StoreClient& client, std::string_view code);
  std::unique_ptr<State> state_;
};

// "Quillory/0.3.39 (+<contact_url>)".
std::string store_user_agent(std::string_view contact_url);

// "https://<host>/maniax/api/=/product.json?workno=<code>", every byte of
// the code but ASCII letters, digits, "-", ".", "_" and "~" written as %XX.
std::string store_product_url(std::string_view host, std::string_view code);

Result<StoreClient, StoreClientError> build_store_client(StoreClientSettings settings);

// The exchange for one code; it never fails, every problem is an outcome.
FetchOutcome fetch_store_product(StoreClient& client, std::string_view code);

// Whether a redirect to the absolute address `target` is followed, after the
// addresses in `previous` (the first request's included) were requested:
// only an https address whose host is `store_host` (ASCII case ignored, as
// URL parsing lower-cases it), with no port or the implied 443 written out,
// and only while fewer than 3 addresses were requested. An address that
// does not parse is not followed.
bool is_store_https_url(std::string_view target, std::span<const std::string> previous,
                        std::string_view store_host);

// None for 200; else the outcome of an answer with this status (the table
// above), its text "HTTP_" and the status in decimal.
std::optional<FetchOutcome> classify_store_status(uint16_t status);

}  // namespace corvale::dlsite
