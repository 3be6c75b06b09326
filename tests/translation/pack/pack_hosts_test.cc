/*
 * Checks which addresses a pack download may use and how its failures are named.
 * download_candidates lists the addresses to try, is_trusted_source accepts exact hosts only, and
 * is_allowed_redirect accepts wider domains for the addresses a server sends the download on to.
 * pack_redirect_policy adds a limit on the number of addresses requested. Apart from the check of
 * the default table, the host tests use made-up hosts, so changing the real settings does not
 * affect them.
 */
#include "translation/pack/pack_hosts.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "translation/pack/pack_client.h"

namespace corvale::translation::testing {
namespace {

// The second hub's web host differs from its domain, so the tests can tell a check on the host
// from a check on the domain.
PackHosts table() {
  return PackHosts{.hub_host = "hub.test",
                   .mirror_host = "mirror.test",
                   .second_hub_host = "www.second.test",
                   .hub_domain = "hub.test",
                   .hub_cdn_domain = "cdn.test",
                   .mirror_domain = "mirror.test",
                   .second_hub_domain = "second.test"};
}

// An address that does not parse counts as not trusted; the && keeps the empty optional from being
// dereferenced.
bool trusted(std::string_view text) {
  auto url = parse_pack_url(text);
  return url && is_trusted_source(*url, table());
}
bool allowed(std::string_view text) {
  auto url = parse_pack_url(text);
  return url && is_allowed_redirect(*url, table());
}

TEST(PackHosts, CandidatesAddTheHubMirrorThenTheListedMirrorsWithRepeatsKept) {
  records::PackFile f;
  f.url = "https://hub.test/org/m/resolve/abc/model.gguf?download=1";
  // The file's own address is listed as a mirror too, to show that a repeat is not dropped.
  f.mirrors = {"https://www.second.test/models/m/model.gguf", f.url};
  // The hub's mirror copy changes only the host; path and query stay as they were. It comes
  // straight after the original, ahead of the listed mirrors.
  EXPECT_EQ(download_candidates(f, table()),
            (std::vector<std::string>{f.url, "https://mirror.test/org/m/resolve/abc/model.gguf?download=1",
                                      f.mirrors[0], f.url}));
  // Another host, or an address that does not parse, gets no mirror copy.
  f.url = "https://www.second.test/x";
  f.mirrors.clear();
  EXPECT_EQ(download_candidates(f, table()), std::vector<std::string>{f.url});
  f.url = "not a url";
  EXPECT_EQ(download_candidates(f, table()), std::vector<std::string>{f.url});
}

TEST(PackHosts, TrustedSourcesAreTheThreeHostsOverPlainHttps) {
  // The host is compared without regard to case and must match in full, so files.hub.test is
  // refused. Writing out port 443 is accepted because it is the https default; another port, a
  // user name or plain http is refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://hub.test/a", true},
      {"https://HUB.test/a", true},
      {"https://hub.test:443/a", true},
      {"https://mirror.test/a", true},
      {"https://www.second.test/a", true},
      {"https://second.test/a", false},  // the domain is not the web host
      {"http://hub.test/a", false},
      {"https://hub.test:8443/a", false},
      {"https://user@hub.test/a", false},
      {"https://user:pw@hub.test/a", false},
      {"https://files.hub.test/a", false},
      {"https://evil.test/a", false},
      {"hub.test/a", false},
      {"", false},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(trusted(url), want) << url;
}

TEST(PackHosts, RedirectsStayInTheAcceptedDomains) {
  // A domain matches as a whole or after a dot: files.hub.test passes, while evilhub.test is
  // refused although its text ends in hub.test. In hub.test.evil.test the accepted name is only at
  // the front, which does not count.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://hub.test/x", true},
      {"https://files.hub.test/x", true},
      {"https://eu.cdn.test/x", true},
      {"https://cdn.test/x", false},  // the short domain only as a suffix
      {"https://mirror.test/x", true},
      {"https://a.b.mirror.test/x", true},
      {"https://second.test/x", true},
      {"https://www.second.test/x", true},
      {"https://hub.test.evil.test/x", false},
      {"https://evilhub.test/x", false},
      {"http://files.hub.test/x", false},
      {"https://files.hub.test:8443/x", false},
      {"https://u:p@files.hub.test/x", false},
      {"https://evil.test/x", false},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(allowed(url), want) << url;
}

TEST(PackHosts, RedirectPolicyCountsTheAddressesAlreadyRequested) {
  const auto target = parse_pack_url("https://files.hub.test/x");
  std::vector<std::string> requested = {"https://hub.test/a"};
  // At each check n equals requested.size(), starting at 1. The loop therefore passes for every
  // size below kPackMaxAddresses and leaves the list exactly at that size, where the next redirect
  // is refused.
  for (size_t n = 1; n < kPackMaxAddresses; ++n) {
    EXPECT_EQ(pack_redirect_policy(target, requested, table()), std::nullopt) << n;
    requested.push_back("https://files.hub.test/x");
  }
  EXPECT_EQ(pack_redirect_policy(target, requested, table()), "NET_REDIRECTS");
  // Back to one address, so that the limit cannot be the cause of the refusals below.
  requested.resize(1);
  EXPECT_EQ(pack_redirect_policy(parse_pack_url("https://evil.test/"), requested, table()),
            "NET_REDIRECT_REFUSED");
  EXPECT_EQ(pack_redirect_policy(std::nullopt, requested, table()), "NET_REDIRECT_REFUSED");
}

TEST(PackHosts, ContentRangeStart) {
  // Only the number before the dash is read, and it may have blanks around it or a plus sign.
  // 18446744073709551615 is the largest uint64_t; one more overflows and gives nullopt rather than
  // wrapping to 0. The unit is case-sensitive, and "1x" is refused rather than read as 1.
  const std::vector<std::pair<std::string, std::optional<uint64_t>>> cases = {
      {"bytes 100-199/1000", 100},
      {"bytes  +7 -9/10", 7},
      {"bytes 18446744073709551615-", 18446744073709551615ull},
      {"bytes 42", 42},
      {"bytes */1000", std::nullopt},
      {"items 0-1/2", std::nullopt},
      {"Bytes 0-1/2", std::nullopt},
      {"", std::nullopt},
      {"bytes -5/10", std::nullopt},
      {"bytes 1x-2/3", std::nullopt},
      {"bytes 18446744073709551616-", std::nullopt},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(content_range_start(value), want) << value;
}

TEST(PackHosts, StatusFailureText) {
  EXPECT_EQ(http_failure_text(404), R"(NET_HTTP {"status":"404"})");
}

// A failed transfer is named by what failed, a code the interface words.
TEST(PackHosts, TransferFailureCodes) {
  // Several curl codes share one name: a failed lookup and a refused connection both read as
  // offline, and a transfer cut short reads as broken.
  const std::vector<std::pair<CURLcode, std::string_view>> cases = {
      {CURLE_COULDNT_RESOLVE_HOST, kNetOffline}, {CURLE_COULDNT_CONNECT, kNetOffline},
      {CURLE_OPERATION_TIMEDOUT, kNetTimeout},   {CURLE_PEER_FAILED_VERIFICATION, kNetTls},
      {CURLE_SSL_CONNECT_ERROR, kNetTls},        {CURLE_RECV_ERROR, kNetBroken},
      {CURLE_PARTIAL_FILE, kNetBroken},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(transfer_failure_code(code), want) << code;
}

TEST(PackHosts, DefaultTableComesFromTheHubSettings) {
  const PackHosts t = default_pack_hosts();
  EXPECT_FALSE(t.hub_host.empty());
  EXPECT_FALSE(t.mirror_host.empty());
  EXPECT_FALSE(t.second_hub_host.empty());
  EXPECT_FALSE(t.hub_cdn_domain.empty());
  // With equal hosts, the mirror candidate would only repeat the hub's address.
  EXPECT_NE(t.hub_host, t.mirror_host);
}

}  // namespace
}  // namespace corvale::translation::testing
