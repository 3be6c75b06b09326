/*
 * Turns one product code into one HTTPS exchange on libcurl and reduces however it ends to a
 * FetchOutcome. build_store_client sets the options all requests share; fetch_store_product then
 * performs one hop after another on the same handle, each with a fresh Hop that on_header and
 * on_body fill while the transfer runs. Those callbacks stop a transfer by returning 0, which
 * libcurl reports as an error, so the loop reads the Hop's flags before the result code. The
 * handle holds pointers into State, which therefore lives on the heap and keeps its address when a
 * StoreClient is moved.
 */
#include "dlsite/store_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <utility>

#include "base/ascii.h"
#include "shared/curl_handles.h"
#include "shared/short_error_text.h"

namespace corvale::dlsite {
namespace {

using shared::CurlList;
using shared::CurlText;
using shared::CurlUrl;

// Other 3xx answers, such as 300 or 304, are not followed even with a Location; they go to
// classify_store_status and end as Blocked.
bool is_followed_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The result is a view into the caller's text, so on_header copies it before libcurl's buffer goes
// away. Text of blanks alone gives an empty view.
std::string_view trim_blanks(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n";
  const size_t first = s.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

// A whole decimal number, or none.
std::optional<uint64_t> decimal(std::string_view text) {
  // from_chars skips no blanks and takes no plus sign. "120" gives 120; "12a" stops before the
  // end, and a number beyond 64 bits sets ec, so both give none.
  uint64_t out = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

// One request of an exchange: the head of its answer and, for a 200, the
// body. The callbacks end the transfer at the head of any other answer, so
// nothing but a 200 body is ever read.
struct Hop {
  // Stays 0 when the status line holds no number; the end of the head then treats it like any
  // answer other than 200.
  long status = 0;
  // Set at the blank line of a final head, not of a 1xx one. Until then on_body refuses bytes, and
  // an out-of-memory result is read as an oversized head.
  bool head_done = false;
  std::optional<std::string> location;
  std::optional<uint64_t> content_length;
  // Tells a stop chosen by on_header from a real transfer error, as libcurl's result code is the
  // same write error for both.
  bool stopped_at_head = false;
  bool too_large = false;
  uint64_t head_bytes = 0;  // of the answer's heads so far, 1xx ones included
  std::string body;
};

// libcurl hands over one header line a call, without a terminating zero. Any return other than n
// aborts the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Heads past the limit are an answer too large, however they are cut in
  // lines (one line longer than libcurl's own limit fails the transfer,
  // which fetch_store_product reads the same way).
  const uint64_t head_bytes = hop->head_bytes + n;
  // The sum runs over all heads of the answer: after 65,000 bytes, a line of 600 makes 65,600,
  // which is past 65,536 and stops the transfer.
  if (head_bytes > kMaxStoreHeadBytes) {
    hop->too_large = true;
    return 0;
  }
  if (line.starts_with("HTTP/")) {  // a status line starts a head (again after a 1xx)
    *hop = Hop{};
    // The reset drops what an interim answer left behind, but the byte count is put back, or each
    // 1xx head would start the limit anew.
    hop->head_bytes = head_bytes;
    const size_t blank = line.find(' ');
    if (blank != std::string_view::npos) {
      // For "HTTP/1.1 404 Not Found" this is "404", for "HTTP/2 200" it is "200"; substr shortens
      // itself when fewer characters follow.
      const std::string_view digits = line.substr(blank + 1, 3);
      std::from_chars(digits.data(), digits.data() + digits.size(), hop->status);
    }
    return n;
  }
  hop->head_bytes = head_bytes;
  if (!line.empty()) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    // The first Location counts and later ones are ignored. Names are compared without case
    // because HTTP/2 sends them in lower case.
    if (ascii_iequals(name, "location") && !hop->location) hop->location = std::string(value);
    if (ascii_iequals(name, "content-length") && !hop->content_length) {
      hop->content_length = decimal(value);
    }
    return n;
  }
  // The blank line that ends a head.
  if (hop->status >= 100 && hop->status < 200) return n;
  hop->head_done = true;
  if (hop->status != 200) {
    hop->stopped_at_head = true;
    return 0;
  }
  // An announced length over the limit ends the exchange before any body byte. The test comes
  // before reserve, so an answer cannot make the program set aside more than the limit.
  if (hop->content_length) {
    if (*hop->content_length > kMaxStoreBodyBytes) {
      hop->too_large = true;
      return 0;
    }
    hop->body.reserve(static_cast<size_t>(*hop->content_length));
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t n = size * count;
  if (!hop->head_done || hop->status != 200) return 0;
  // The body never grows past the limit, so the subtraction cannot wrap. With 4,194,000 bytes
  // held, 304 are left and a block of 500 is refused. This also covers answers that announce no
  // length or a wrong one.
  if (n > kMaxStoreBodyBytes - hop->body.size()) {
    hop->too_large = true;
    return 0;
  }
  hop->body.append(data, n);
  return n;
}

FetchOutcome retry(std::string text) { return FetchOutcome{FetchOutcome::Retry{std::move(text)}}; }

// `location` resolved against the absolute address `base`; none when either
// does not parse. Any scheme parses here, so that the redirect rule, not the
// parser, turns away a scheme other than https.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  CurlUrl url(curl_url());
  if (!url) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
  // curl_url_get allocates the string and leaves it to the caller; the owner releases it once the
  // copy is made.
  const CurlText owned(text);
  return std::string(text);
}

}  // namespace

// libcurl copies string options but keeps bare pointers to the error buffer and the two lists, so
// these members must stay in place while requests run.
struct StoreClient::State {
  StoreClientSettings settings;
  shared::CurlEasy easy;
  CurlList connect_to;
  CurlList headers;
  std::string agent;
  char errors[CURL_ERROR_SIZE] = {};

  // The settings every request shares; the first libcurl refusal, if any.
  CURLcode configure() {
    CURL* c = easy.get();
    CURLcode set = CURLE_OK;
    // After the first refusal the remaining calls are skipped, so `set` keeps that first code.
    // Numbers are passed as long because curl_easy_setopt is variadic and reads a long for these
    // options.
    auto opt = [&](CURLoption o, auto v) {
      if (set == CURLE_OK) set = curl_easy_setopt(c, o, v);
    };
    opt(CURLOPT_ERRORBUFFER, errors);
    // Keeps libcurl from using signals for its time-outs, since signals concern the whole process
    // and not just this thread.
    opt(CURLOPT_NOSIGNAL, 1L);
    opt(CURLOPT_PROTOCOLS_STR, "https");
    opt(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // A redirect thus reaches on_header as an ordinary head, and fetch_store_product decides about
    // its address.
    opt(CURLOPT_FOLLOWLOCATION, 0L);
    opt(CURLOPT_HTTPGET, 1L);
    opt(CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the requested host. That holds for connect_to
    // entries too, as they change only where the connection goes.
    opt(CURLOPT_SSL_VERIFYHOST, 2L);
    opt(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    opt(CURLOPT_USERAGENT, agent.c_str());
    opt(CURLOPT_HTTPHEADER, headers.get());
    // Only the store's own heads reach the header callback, never those of
    // a proxy's tunnel.
    opt(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    opt(CURLOPT_HEADERFUNCTION, &on_header);
    opt(CURLOPT_WRITEFUNCTION, &on_body);
    if (settings.ca_file) opt(CURLOPT_CAINFO, settings.ca_file->c_str());
    if (connect_to) opt(CURLOPT_CONNECT_TO, connect_to.get());
    return set;
  }

  // One GET of `url` within `budget`; libcurl's result.
  CURLcode perform(const std::string& url, std::chrono::milliseconds budget, Hop& hop) {
    CURL* c = easy.get();
    errors[0] = '\0';
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // A time-out of 0 means no limit to libcurl, hence the floor of 1 ms.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<int64_t>(1, budget.count())));
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop);
    const CURLcode code = curl_easy_perform(c);
    // The Hop belongs to the caller's stack, so the reused handle must not keep its address after
    // the transfer.
    curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    return code;
  }

  // perform empties the buffer before each request, so text found here belongs to the latest one;
  // otherwise the code's general text serves.
  std::string error_text(CURLcode code) const {
    if (errors[0] != '\0') return errors;
    return curl_easy_strerror(code);
  }
};

StoreClient::StoreClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defined here because State is incomplete in the header. A
// moved-from client has no State and must not be passed to fetch_store_product.
StoreClient::StoreClient(StoreClient&&) noexcept = default;
StoreClient& StoreClient::operator=(StoreClient&&) noexcept = default;
StoreClient::~StoreClient() = default;

std::string store_user_agent(std::string_view contact_url) {
  std::string out(kStoreAgentProduct);
  out += " (+";
  out += contact_url;
  out += ')';
  return out;
}

std::string store_product_url(std::string_view host, std::string_view code) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "https://";
  out += host;
  out += kStoreProductPath;
  out += "?workno=";
  for (const char ch : code) {
    // Without the cast, a byte above 0x7F could be negative and index outside kHex. Byte 0xE3
    // becomes "%E3", and "A&b" becomes "A%26b".
    const auto byte = static_cast<unsigned char>(ch);
    const bool unreserved = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                            (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == '_' ||
                            ch == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

Result<StoreClient, StoreClientError> build_store_client(StoreClientSettings settings) {
  shared::curl_global_init_once();
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (!info || !(info->features & CURL_VERSION_SSL)) {
    return Err{StoreClientError{"the HTTP library has no TLS support"}};
  }
  auto state = std::make_unique<StoreClient::State>();
  state->easy.reset(curl_easy_init());
  if (!state->easy) return Err{StoreClientError{"the HTTP client could not be created"}};
  for (const std::string& entry : settings.connect_to) {
    if (!shared::curl_list_append(state->connect_to, entry))
      return Err{StoreClientError{"out of memory"}};
  }
  if (!shared::curl_list_append(state->headers, "Accept: application/json")) {
    return Err{StoreClientError{"out of memory"}};
  }
  // The agent and the lists are built before the settings are moved away; configure comes last
  // because it hands their pointers to libcurl.
  state->agent = store_user_agent(settings.contact_url);
  state->settings = std::move(settings);
  if (const CURLcode set = state->configure(); set != CURLE_OK) {
    return Err{StoreClientError{curl_easy_strerror(set)}};
  }
  return StoreClient(std::move(state));
}

FetchOutcome fetch_store_product(StoreClient& client, std::string_view code) {
  StoreClient::State& s = *client.state_;
  // One deadline covers all hops: if the first takes 12 of 30 seconds, the second gets 18. The
  // steady clock is unaffected by changes of the system time.
  const auto deadline = std::chrono::steady_clock::now() + s.settings.total_timeout;
  std::vector<std::string> requested;
  std::string next = store_product_url(s.settings.host, code);
  for (;;) {
    const auto budget = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (budget.count() <= 0) return retry(std::string(kTimeout));
    // Recorded before the redirect check, so the count includes the current address: sizes 1 and 2
    // allow another request, size 3 does not.
    requested.push_back(next);
    Hop hop;
    const CURLcode result = s.perform(next, budget, hop);
    if (hop.too_large) return FetchOutcome{FetchOutcome::Failed{std::string(kTooLarge)}};
    if (hop.stopped_at_head) {
      // A redirect without a Location, or to an address that is turned away, falls through to its
      // status: a 302 to another host ends as Blocked "HTTP_302".
      if (is_followed_status(hop.status) && hop.location) {
        std::optional<std::string> target = resolve_location(next, *hop.location);
        if (!target) return FetchOutcome{FetchOutcome::Blocked{std::string(kRedirectError), false}};
        if (is_store_https_url(*target, requested, s.settings.host)) {
          next = std::move(*target);
          continue;
        }
      }
      // The dereference relies on on_header setting stopped_at_head only for a status other than
      // 200, the one value that yields none.
      return *classify_store_status(static_cast<uint16_t>(hop.status));
    }
    if (result == CURLE_OPERATION_TIMEDOUT) return retry(std::string(kTimeout));
    // libcurl refuses one header line past its own limit as out of memory:
    // before the head has ended, that can only be the answer's size.
    if (result == CURLE_OUT_OF_MEMORY && !hop.head_done)
      return FetchOutcome{FetchOutcome::Failed{std::string(kTooLarge)}};
    // A connection closed before the announced length arrives also ends here as an error, so a
    // cut-off body is retried and not parsed.
    if (result != CURLE_OK) {
      return retry(std::string(kNetworkPrefix) + shared::short_error_text(s.error_text(result)));
    }
    if (!hop.head_done || hop.status != 200) {
      return retry(std::string(kNetworkPrefix) + "the server sent no answer");
    }
    return parse_store_product(hop.body, code);
  }
}

bool is_store_https_url(std::string_view target, std::span<const std::string> previous,
                        std::string_view store_host) {
  if (previous.size() >= kMaxStoreUrls) return false;
  CurlUrl url(curl_url());
  if (!url) return false;
  const std::string text(target);
  // No base address is set, so a relative target does not parse and is refused; callers resolve it
  // first.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return false;
  }
  char* part = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK) return false;
  const CurlText scheme(part);
  if (ascii_lower(scheme.get()) != "https") return false;
  if (curl_url_get(url.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return false;
  const CurlText host(part);
  // The whole host must match, so a subdomain of the store's host is refused as well.
  if (ascii_lower(host.get()) != ascii_lower(store_host)) return false;
  // The implied port only: a written-out 443 counts as none.
  const CURLUcode port = curl_url_get(url.get(), CURLUPART_PORT, &part, CURLU_NO_DEFAULT_PORT);
  // A port other than the default, such as 8443, is returned as an allocated string that must be
  // freed; only CURLUE_NO_PORT passes.
  if (port == CURLUE_OK) curl_free(part);
  return port == CURLUE_NO_PORT;
}

std::optional<FetchOutcome> classify_store_status(uint16_t status) {
  if (status == 200) return std::nullopt;
  std::string text = "HTTP_" + std::to_string(status);
  if (status == 403) return FetchOutcome{FetchOutcome::Blocked{std::move(text), true}};
  // Must precede the 5xx range below, which would otherwise turn 503 into a Retry.
  if (status == 429 || status == 503 || (status >= 300 && status <= 399)) {
    return FetchOutcome{FetchOutcome::Blocked{std::move(text), false}};
  }
  if (status >= 500 && status <= 599) return FetchOutcome{FetchOutcome::Retry{std::move(text)}};
  return FetchOutcome{FetchOutcome::Failed{std::move(text)}};
}

}  // namespace corvale::dlsite
