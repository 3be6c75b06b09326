#include "translation/pack/pack_url.h"
#include "base/ascii.h"

#include <curl/curl.h>

#include <memory>

namespace corvale::translation {
namespace {

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

// Schemes libcurl does not speak still parse, so that the rules (not the
// parser) turn them away.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME;

std::optional<std::string> part(CURLU* u, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(u, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

std::optional<PackUrl> parts_of(CURLU* u) {
  PackUrl out;
  auto text = part(u, CURLUPART_URL);
  auto scheme = part(u, CURLUPART_SCHEME);
  if (!text || !scheme) return std::nullopt;
  out.text = std::move(*text);
  out.scheme = ascii_lower(std::move(*scheme));
  out.user = part(u, CURLUPART_USER);
  out.password = part(u, CURLUPART_PASSWORD);
  out.port = part(u, CURLUPART_PORT);
  out.host = ascii_lower(part(u, CURLUPART_HOST).value_or(""));
  return out;
}

UrlHandle parsed(std::string_view text) {
  UrlHandle u(curl_url());
  if (!u) return nullptr;
  const std::string owned(text);
  if (curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), kParseFlags) != CURLUE_OK) return nullptr;
  return u;
}

}  // namespace

std::optional<PackUrl> parse_pack_url(std::string_view text) {
  UrlHandle u = parsed(text);
  if (!u) return std::nullopt;
  return parts_of(u.get());
}

std::optional<PackUrl> resolve_pack_url(std::string_view base, std::string_view location) {
  UrlHandle u = parsed(base);
  if (!u) return std::nullopt;
  const std::string owned(location);
  if (curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), kParseFlags) != CURLUE_OK) {
    return std::nullopt;
  }
  return parts_of(u.get());
}

std::optional<std::string> with_host(std::string_view text, std::string_view host) {
  UrlHandle u = parsed(text);
  if (!u) return std::nullopt;
  const std::string owned(host);
  if (curl_url_set(u.get(), CURLUPART_HOST, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return part(u.get(), CURLUPART_URL);
}

}  // namespace corvale::translation
