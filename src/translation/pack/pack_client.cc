/*
 * Runs GET requests on one reused libcurl handle and passes only the final response to the
 * caller's sink. get loops over the addresses of a request: perform makes one transfer with a
 * fresh Hop, on_header and on_body fill that Hop from inside curl_easy_perform, and get reads it
 * afterwards to decide whether to follow a redirect or how the request ended. Either callback ends
 * a transfer by returning 0, which libcurl reports as an error, so the Hop's flags are read before
 * the result code. build_pack_client configures the handle before the first get.
 */
#include "translation/pack/pack_client.h"

#include <curl/curl.h>

#include <charconv>
#include <mutex>

#include "base/ascii.h"
#include "shared/curl_handles.h"

namespace corvale::translation {
namespace {

constexpr long kReceiveBufferBytes = 256 * 1024;

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view trim_ascii(std::string_view s) {
  constexpr std::string_view kBlank = " \t\n\v\f\r";
  const size_t first = s.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

using shared::CurlList;

// One hop of a request: collects the head, hands the final one to the sink
// and the body after it.
struct Hop {
  PackResponseSink* sink = nullptr;
  PackResponseHead head;
  bool head_done = false;
  bool delivered = false;  // the head went to the sink
  bool stopped = false;    // the sink (or a redirect) ended the transfer
  // Set only for a redirect status that came with a Location header; get follows a redirect on
  // this field alone.
  std::optional<std::string> location;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {  // a status line starts a new head (after 1xx too)
    // Headers of an earlier head, such as a 103 before the 200, must not mix with those of the
    // final one.
    hop->head = PackResponseHead{};
    hop->head_done = false;
    const size_t blank = line.find(' ');
    long status = 0;
    if (blank != std::string_view::npos) {
      // Takes the three characters after the first blank: "HTTP/1.1 404 Not Found" gives 404. A
      // line without a blank, or without digits there, leaves 0.
      std::string_view code = line.substr(blank + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), status);
    }
    hop->head.status = status;
    return n;
  }
  if (!line.empty()) {
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      hop->head.headers.push_back(
          {std::string(line.substr(0, colon)), std::string(trim_ascii(line.substr(colon + 1)))});
    }
    return n;
  }
  // The blank line that ends a head.
  if (hop->head.status >= 100 && hop->head.status < 200) return n;
  hop->head_done = true;
  if (is_redirect(hop->head.status)) {
    // A redirect status without Location falls through and reaches the sink as a final response,
    // which then judges the status itself.
    if (const std::string* where = hop->head.find("location")) {
      hop->location = *where;
      hop->stopped = true;
      return 0;  // the redirect body is not wanted
    }
  }
  hop->delivered = true;
  if (!hop->sink->on_head(hop->head)) {
    hop->stopped = true;
    return 0;
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t n = size * count;
  if (!hop->delivered) return n;  // not the final response
  if (!hop->sink->on_chunk(std::string_view(data, n))) {
    hop->stopped = true;
    return 0;
  }
  return n;
}

class CurlPackClient final : public PackClient {
 public:
  CurlPackClient(shared::CurlEasy easy, CurlList connect_to, PackHosts hosts)
      : easy_(std::move(easy)), connect_to_(std::move(connect_to)), hosts_(std::move(hosts)) {}

  // The settings every request shares; the first libcurl refusal, if any.
  CURLcode configure(const PackClientSettings& settings) {
    CURL* c = easy_.get();
    CURLcode set = CURLE_OK;
    // After the first refusal the remaining options are skipped, so set keeps the first error.
    // curl_easy_setopt is variadic and converts nothing: a numeric option needs a real long, hence
    // the L suffixes and the casts.
    auto opt = [&](CURLoption o, auto v) {
      if (set == CURLE_OK) set = curl_easy_setopt(c, o, v);
    };
    const std::string agent(kPackUserAgent);  // libcurl keeps its own copy
    // libcurl keeps this pointer and the connect_to_ list without copying them, so both are
    // members and the client has to stay at one address once configured.
    opt(CURLOPT_ERRORBUFFER, errors_);
    opt(CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
    opt(CURLOPT_PROTOCOLS_STR, "https");
    opt(CURLOPT_REDIR_PROTOCOLS_STR, "https");
#else
    opt(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
    opt(CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
#endif
    // With libcurl following redirects itself, get would have no chance to check a target against
    // the hosts.
    opt(CURLOPT_FOLLOWLOCATION, 0L);
    opt(CURLOPT_CONNECTTIMEOUT_MS, kPackConnectTimeoutMs);
    // Less than one byte a second for 60 s: nothing has arrived for that long.
    opt(CURLOPT_LOW_SPEED_LIMIT, 1L);
    opt(CURLOPT_LOW_SPEED_TIME, kPackStallSeconds);
    opt(CURLOPT_USERAGENT, agent.c_str());
    opt(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    opt(CURLOPT_SSL_VERIFYPEER, 1L);
    opt(CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings.ca_file) opt(CURLOPT_CAINFO, settings.ca_file->c_str());
    if (connect_to_) opt(CURLOPT_CONNECT_TO, connect_to_.get());
    return set;
  }

  PackResponseOutcome get(const std::string& url, std::optional<uint64_t> range_from,
                          PackResponseSink& sink) override {
    std::vector<std::string> requested;
    std::string next = url;
    for (;;) {
      requested.push_back(next);
      Hop hop;
      hop.sink = &sink;
      const CURLcode code = perform(next, range_from, hop);
      // Tested first: a redirect also sets stopped and leaves an error in code, and would
      // otherwise pass for a stop by the sink.
      if (hop.location) {
        // A relative Location is resolved against the address just asked, not the first one.
        // Without a usable address target is empty and the policy refuses it, so target->text
        // below has a value to read.
        auto target = resolve_pack_url(next, *hop.location);
        if (auto refused = pack_redirect_policy(target, requested, hosts_)) {
          return PackRequestFailed{std::move(*refused)};
        }
        next = target->text;
        continue;
      }
      if (hop.stopped) return PackStoppedBySink{};
      if (code != CURLE_OK) {
        std::string text = error_text(code);
        // Once the sink has the head it may hold part of the body, so a break after that is told
        // apart from a request that gave no response.
        if (hop.delivered) return PackBodyFailed{std::move(text)};
        return PackRequestFailed{std::move(text)};
      }
      if (!hop.delivered) return PackRequestFailed{std::string(kNetNoReply)};
      return PackBodyEnded{};
    }
  }

 private:
  CURLcode perform(const std::string& url, std::optional<uint64_t> range_from, Hop& hop) {
    CURL* c = easy_.get();
    errors_[0] = '\0';
    // libcurl does not copy this list, and it is freed when perform returns; that is why
    // CURLOPT_HTTPHEADER is set back to null after the transfer. Without a range the list is null
    // and no header is added.
    CurlList headers;
    if (range_from) {
      const std::string range = "Range: bytes=" + std::to_string(*range_from) + "-";
      headers.reset(curl_slist_append(nullptr, range.c_str()));
    }
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop);
    const CURLcode code = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    return code;
  }

  static std::string error_text(CURLcode code) { return std::string(transfer_failure_code(code)); }

  char errors_[CURL_ERROR_SIZE] = {};
  shared::CurlEasy easy_;
  CurlList connect_to_;
  PackHosts hosts_;
};

}  // namespace

const std::string* PackResponseHead::find(std::string_view name) const {
  for (const PackHeader& h : headers) {
    if (ascii_iequals(h.name, name)) return &h.value;
  }
  return nullptr;
}

RedirectVerdict pack_redirect_policy(const std::optional<PackUrl>& target,
                                     std::span<const std::string> requested,
                                     const PackHosts& hosts) {
  // requested already holds the address that redirected: the fifth address sending another
  // redirect finds a size of 5 and is refused, whatever its target.
  if (requested.size() >= kPackMaxAddresses) return std::string(kTooManyRedirects);
  if (!target || !is_allowed_redirect(*target, hosts)) return std::string(kUnapprovedRedirect);
  return std::nullopt;
}

std::optional<uint64_t> content_range_start(std::string_view value) {
  constexpr std::string_view kUnit = "bytes ";
  if (!value.starts_with(kUnit)) return std::nullopt;
  std::string_view rest = value.substr(kUnit.size());
  rest = trim_ascii(rest.substr(0, rest.find('-')));
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  uint64_t out = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return out;
}

std::string http_failure_text(long status) {
  return "NET_HTTP {\"status\":\"" + std::to_string(status) + "\"}";
}

std::string_view transfer_failure_code(int curl_code) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return kNetOffline;
    case CURLE_OPERATION_TIMEDOUT: return kNetTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return kNetTls;
    default: return kNetBroken;
  }
}

Result<std::unique_ptr<PackClient>, PackError> build_pack_client(PackClientSettings settings) {
  shared::curl_global_init_once();
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  // Every request is HTTPS, so a libcurl without TLS is refused here, before a download starts.
  if (!info || !(info->features & CURL_VERSION_SSL)) {
    return Err{PackError{PackNetwork{"the HTTP library has no TLS support"}}};
  }
  shared::CurlEasy easy(curl_easy_init());
  if (!easy) return Err{PackError{PackNetwork{"the HTTP client could not be created"}}};
  CurlList connect_to;
  for (const std::string& entry : settings.connect_to) {
    if (!shared::curl_list_append(connect_to, entry))
      return Err{PackError{PackNetwork{"out of memory"}}};
  }
  auto client = std::make_unique<CurlPackClient>(std::move(easy), std::move(connect_to),
                                                 std::move(settings.hosts));
  if (const CURLcode set = client->configure(settings); set != CURLE_OK) {
    return Err{PackError{PackNetwork{curl_easy_strerror(set)}}};
  }
  return std::unique_ptr<PackClient>(std::move(client));
}

}  // namespace corvale::translation
