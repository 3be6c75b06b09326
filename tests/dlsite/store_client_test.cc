#include "dlsite/store_client.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "support/store_stand_in.h"

namespace corvale::dlsite {
namespace {

// Readable failures: the outcome's kind and text (the product's code and title).
std::string describe(const FetchOutcome& o) {
  std::ostringstream out;
  std::ostream* os = &out;
  std::visit(
      [os](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        // The last branch stands for Blocked. A new kind of outcome would fall into it, and would
        // not compile there unless it had both code and forbidden.
        if constexpr (std::is_same_v<V, FetchOutcome::Product>) {
          *os << "Product " << v.product.code << " " << v.product.title.value_or("(no title)");
        } else if constexpr (std::is_same_v<V, FetchOutcome::NotFound>) {
          *os << "NotFound";
        } else if constexpr (std::is_same_v<V, FetchOutcome::Failed>) {
          *os << "Failed " << v.code;
        } else if constexpr (std::is_same_v<V, FetchOutcome::Retry>) {
          *os << "Retry " << v.code;
        } else {
          *os << "Blocked " << v.code << (v.forbidden ? " forbidden" : "");
        }
      },
      o.value);
  return out.str();
}

// Compares with == and prints both sides through describe. That text shows only a product's code
// and title, so two products that differ in another field look the same in a failure message.
void expect_outcome(const FetchOutcome& got, const FetchOutcome& want, const std::string& label) {
  EXPECT_TRUE(got == want) << label << "\n  got:  " << describe(got)
                           << "\n  want: " << describe(want);
}

using corvale::testing::StandInCert;
using corvale::testing::StoreAnswer;
using corvale::testing::StoreRequest;
using corvale::testing::StoreStandIn;

// The address of the first request, with which each redirect history below begins.
const std::string kProductUrl = "https://store.test/maniax/api/=/product.json?workno=RJ01";

// The flag marks a refusal that forbids access; in these tests only status 403 sets it.
FetchOutcome blocked(std::string text, bool forbidden = false) {
  return FetchOutcome{FetchOutcome::Blocked{std::move(text), forbidden}};
}
FetchOutcome failed(std::string text) {
  return FetchOutcome{FetchOutcome::Failed{std::move(text)}};
}
FetchOutcome retry(std::string text) { return FetchOutcome{FetchOutcome::Retry{std::move(text)}}; }
FetchOutcome titled(std::string code, std::string title) {
  DlsiteProduct p;
  p.code = std::move(code);
  p.title = std::move(title);
  return FetchOutcome{FetchOutcome::Product{std::move(p)}};
}

// The title goes in unescaped, so it must hold no quote or backslash. The workno stays RJ01
// whatever code is asked for, which works because a lone object's workno is not compared with the
// code.
std::string product_json(const std::string& title) {
  return R"({"workno":"RJ01","work_name":")" + title + R"("})";
}

StoreClient client_for(const StoreStandIn& store) {
  auto client = build_store_client(store.client_settings());
  EXPECT_TRUE(client.ok()) << client.error().text;
  return std::move(client).value();
}

// Writes each request as its path, followed by the workno if it had parameters. A redirect target
// without a query stays a bare path.
std::vector<std::string> paths_of(const std::vector<StoreRequest>& log) {
  std::vector<std::string> out;
  for (const StoreRequest& r : log) {
    out.push_back(r.path + (r.params.empty() ? "" : "?workno=" + r.workno()));
  }
  return out;
}

// A redirect is followed only if it is absolute, uses https, names exactly the store host and has
// port 443. Case in scheme and host does not matter, and a missing port, an empty one and 0443 all
// mean 443. A www prefix or a trailing dot makes another host.
TEST(StoreRedirectRule, FollowsOnlyHttpsWithinTheStoreHost) {
  const std::vector<std::string> one = {kProductUrl};
  const std::vector<std::string> two = {kProductUrl, "https://store.test/a"};
  // Three addresses already asked for mean two redirects followed, so a third is refused even to a
  // good target.
  const std::vector<std::string> three = {kProductUrl, "https://store.test/a",
                                          "https://store.test/b"};
  struct Case {
    const char* target;
    // Points to one of the lists above, which outlive the table.
    const std::vector<std::string>* previous;
    bool follow;
  };
  const Case cases[] = {
      {"https://store.test/next", &one, true},
      {"https://store.test:443/next", &one, true},
      {"https://store.test:0443/next", &one, true},
      {"https://store.test:/next", &one, true},
      {"HTTPS://STORE.test/next", &one, true},
      {"https://store.test/next?workno=RJ02#top", &two, true},
      {"https://store.test/next", &three, false},
      {"https://store.test:443/next", &three, false},
      {"http://store.test/next", &one, false},
      {"http://store.test:443/next", &one, false},
      {"ftp://store.test/next", &one, false},
      {"https://evil.test/next", &one, false},
      {"https://store.test.evil.test/next", &one, false},
      {"https://www.store.test/next", &one, false},
      {"https://store.test./next", &one, false},
      {"https://store.test:8443/next", &one, false},
      {"https://store.test:80/next", &one, false},
      {"/next", &one, false},  // not absolute
      {"https://[::1", &one, false},
      {"", &one, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_store_https_url(c.target, *c.previous, "store.test"), c.follow)
        << c.target << " after " << c.previous->size();
  }
}

// Only 200 gives no outcome, which means that the body has to be read. The 3xx range, 403, 429 and
// 503 are Blocked, the other 5xx are Retry, and the rest is Failed, including 201 and numbers
// outside the usual range such as 0 and 600.
TEST(StoreStatus, ClassifiesEveryAnswerButOk) {
  struct Case {
    uint16_t status;
    std::optional<FetchOutcome> want;
  };
  const Case cases[] = {
      {200, std::nullopt},           {100, failed("HTTP_100")},  {199, failed("HTTP_199")},
      {201, failed("HTTP_201")},     {204, failed("HTTP_204")},  {299, failed("HTTP_299")},
      {300, blocked("HTTP_300")},    {302, blocked("HTTP_302")}, {304, blocked("HTTP_304")},
      {399, blocked("HTTP_399")},    {400, failed("HTTP_400")},  {403, blocked("HTTP_403", true)},
      {404, failed("HTTP_404")},     {429, blocked("HTTP_429")}, {499, failed("HTTP_499")},
      {500, retry("HTTP_500")},      {502, retry("HTTP_502")},   {503, blocked("HTTP_503")},
      {599, retry("HTTP_599")},      {600, failed("HTTP_600")},  {0, failed("HTTP_0")},
      {65535, failed("HTTP_65535")},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_store_status(c.status), c.want) << c.status;
}

// Letters, digits and - . _ ~ stay as they are, and other bytes are percent-encoded one by one. A
// blank becomes %20, and a plus becomes %2B because many servers read a bare plus in a query as a
// blank. Without this, RJ1&x=1 would send a second parameter.
TEST(StoreRequestText, CodeIsOneQueryValueAndAgentNamesTheContact) {
  struct Case {
    const char* code;
    const char* url;
  };
  const Case cases[] = {
      {"RJ01234567", "https://store.test/maniax/api/=/product.json?workno=RJ01234567"},
      {"RJ1&x=1", "https://store.test/maniax/api/=/product.json?workno=RJ1%26x%3D1"},
      {"a-b.c_d~e", "https://store.test/maniax/api/=/product.json?workno=a-b.c_d~e"},
      {"RJ 1/../#?%",
       "https://store.test/maniax/api/=/product.json?workno=RJ%201%2F..%2F%23%3F%25"},
      {"\xE3\x81\x82+", "https://store.test/maniax/api/=/product.json?workno=%E3%81%82%2B"},
      {"", "https://store.test/maniax/api/=/product.json?workno="},
  };
  for (const Case& c : cases) EXPECT_EQ(store_product_url("store.test", c.code), c.url) << c.code;
  EXPECT_EQ(store_user_agent("https://corvale.test/contact"),
            "Quillory/0.3.39 (+https://corvale.test/contact)");
}

// Each answer must come from exactly one request. A Retry outcome only tells the caller that it
// may ask again; the client itself does not repeat the request.
TEST(StoreExchange, AnswersBecomeOutcomes) {
  StoreStandIn store;
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* code;
    StoreAnswer answer;
    FetchOutcome want;
  };
  // A 302 without a Location has nowhere to go, so it is judged by its status like any other
  // answer.
  const Case cases[] = {
      {"RJ01", StoreAnswer::json(product_json("Object")), titled("RJ01", "Object")},
      {"RJ02", StoreAnswer::json(R"([{"workno":"RJ02","work_name":"Array"}])"),
       titled("RJ02", "Array")},
      {"RJ03", StoreAnswer::json(bom + product_json("Object BOM")), titled("RJ03", "Object BOM")},
      {"RJ04", StoreAnswer::json(bom + R"([{"workno":"RJ04","work_name":"Array BOM"}])"),
       titled("RJ04", "Array BOM")},
      {"RJ05", StoreAnswer::json(product_json("Chunked"), false), titled("RJ05", "Chunked")},
      {"RJ06", StoreAnswer::json("[]"), FetchOutcome{FetchOutcome::NotFound{}}},
      {"RJ07", StoreAnswer::json("{}"), FetchOutcome{FetchOutcome::NotFound{}}},
      {"RJ08", StoreAnswer::html("<html><body>Maintenance</body></html>"), blocked("NOT_JSON")},
      {"RJ09", StoreAnswer::json(R"("RJ09")"), failed("BAD_JSON")},
      {"RJ10", StoreAnswer::with_status(204), failed("HTTP_204")},
      {"RJ11", StoreAnswer::with_status(302), blocked("HTTP_302")},  // no Location
      {"RJ12", StoreAnswer::with_status(403), blocked("HTTP_403", true)},
      {"RJ13", StoreAnswer::with_status(404), failed("HTTP_404")},
      {"RJ14", StoreAnswer::with_status(429), blocked("HTTP_429")},
      {"RJ15", StoreAnswer::with_status(500), retry("HTTP_500")},
      {"RJ16", StoreAnswer::with_status(502), retry("HTTP_502")},
      {"RJ17", StoreAnswer::with_status(503), blocked("HTTP_503")},
      // A body on a refusal is never read, however large it is said to be.
      {"RJ18",
       [] {
         // The body is over the limit, yet the result must be HTTP_403 and not TOO_LARGE: the
         // status decides first.
         StoreAnswer a = StoreAnswer::with_status(403);
         a.body = std::string(kMaxStoreBodyBytes + 10, 'x');
         return a;
       }(),
       blocked("HTTP_403", true)},
  };
  for (const Case& c : cases) store.answer(c.code, c.answer);
  StoreClient client = client_for(store);
  for (const Case& c : cases) {
    store.clear_log();
    expect_outcome(fetch_store_product(client, c.code), c.want, c.code);
    // Compares the whole list, so a repeated or extra request fails the case as well.
    EXPECT_EQ(paths_of(store.log()),
              std::vector<std::string>{"/maniax/api/=/product.json?workno=" + std::string(c.code)})
        << c.code;
  }
}

TEST(StoreExchange, RedirectsWithinTheStoreHostOnly) {
  StoreStandIn store;
  const std::string api = "/maniax/api/=/product.json?workno=";
  // Answers under a path serve redirect targets, and those under a bare code serve the product
  // address with that workno.
  store.answer("/moved/product.json", StoreAnswer::json(product_json("Moved")));
  store.answer("/maniax/api/=/sibling.json", StoreAnswer::json(product_json("Sibling")));
  store.answer("/hop/a", StoreAnswer::redirect("/moved/product.json", 301));
  store.answer("/three/a", StoreAnswer::redirect("/three/b"));
  // Nothing is registered for /three/c, because the client must stop before asking for it.
  store.answer("/three/b", StoreAnswer::redirect("/three/c", 307));
  struct Case {
    const char* code;
    StoreAnswer answer;
    FetchOutcome want;
    // The requests in the order in which the server must see them, the first one included.
    std::vector<std::string> requested;
  };
  // A target the rule refuses leaves the redirect itself as the answer, so its status shows, as in
  // HTTP_302. A target that does not parse gives REDIRECT instead. The relative sibling.json
  // resolves against the directory of the product address. In THREE the hops to /three/a and
  // /three/b are followed, and the 307 that /three/b returns becomes the result.
  const Case cases[] = {
      {"ABS",
       StoreAnswer::redirect("/moved/product.json"),
       titled("ABS", "Moved"),
       {api + "ABS", "/moved/product.json"}},
      {"REL",
       StoreAnswer::redirect("sibling.json"),
       titled("REL", "Sibling"),
       {api + "REL", "/maniax/api/=/sibling.json"}},
      {"FULL",
       StoreAnswer::redirect("https://store.test/moved/product.json"),
       titled("FULL", "Moved"),
       {api + "FULL", "/moved/product.json"}},
      {"P443",
       StoreAnswer::redirect("https://store.test:443/moved/product.json", 308),
       titled("P443", "Moved"),
       {api + "P443", "/moved/product.json"}},
      {"TWO",
       StoreAnswer::redirect("/hop/a", 303),
       titled("TWO", "Moved"),
       {api + "TWO", "/hop/a", "/moved/product.json"}},
      // The third redirect in a row is the answer, with its own status.
      {"THREE",
       StoreAnswer::redirect("/three/a"),
       blocked("HTTP_307"),
       {api + "THREE", "/three/a", "/three/b"}},
      {"HTTP",
       StoreAnswer::redirect("http://store.test/moved/product.json"),
       blocked("HTTP_302"),
       {api + "HTTP"}},
      {"EVIL",
       StoreAnswer::redirect("https://evil.test/moved/product.json"),
       blocked("HTTP_302"),
       {api + "EVIL"}},
      {"P8443",
       StoreAnswer::redirect("https://store.test:8443/moved/product.json"),
       blocked("HTTP_302"),
       {api + "P8443"}},
      {"BROKEN",
       StoreAnswer::redirect("https://[::1/moved"),
       blocked("REDIRECT"),
       {api + "BROKEN"}},
  };
  for (const Case& c : cases) store.answer(c.code, c.answer);
  StoreClient client = client_for(store);
  for (const Case& c : cases) {
    store.clear_log();
    expect_outcome(fetch_store_product(client, c.code), c.want, c.code);
    const std::vector<StoreRequest> log = store.log();
    EXPECT_EQ(paths_of(log), c.requested) << c.code;
    // The name stays the same across hops, and a target written with :443 adds no port to it, as
    // that is the default for https.
    for (const StoreRequest& r : log) EXPECT_EQ(r.header("Host"), "store.test") << c.code;
  }
}

// The limit itself is still allowed and one byte more is not, both when the length is announced
// and when the body comes in chunks and has to be counted on arrival.
TEST(StoreExchange, BodyLimitCountsEveryByte) {
  // A product padded with a key nobody reads to exactly `size` bytes.
  auto body_of = [](size_t size) {
    const std::string head = R"({"workno":"RJ01","work_name":"Big","pad":")";
    const std::string tail = "\"}";
    // The size must be at least that of head and tail together, because the subtraction is
    // unsigned and would wrap to a huge count.
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  StoreStandIn store;
  struct Case {
    const char* code;
    size_t size;
    bool with_length;
    FetchOutcome want;
  };
  const Case cases[] = {
      {"AT_LIMIT", kMaxStoreBodyBytes, true, titled("AT_LIMIT", "Big")},
      {"AT_LIMIT_CHUNKED", kMaxStoreBodyBytes, false, titled("AT_LIMIT_CHUNKED", "Big")},
      {"OVER", kMaxStoreBodyBytes + 1, true, failed("TOO_LARGE")},
      {"OVER_CHUNKED", kMaxStoreBodyBytes + 1, false, failed("TOO_LARGE")},
  };
  for (const Case& c : cases)
    store.answer(c.code, StoreAnswer::json(body_of(c.size), c.with_length));
  StoreClient client = client_for(store);
  for (const Case& c : cases) expect_outcome(fetch_store_product(client, c.code), c.want, c.code);
}

// Too many header bytes count as TOO_LARGE, like a body over its limit, and not as a network error
// that would be worth a retry.
TEST(StoreExchange, AnOversizedHeadIsAnAnswerTooLarge) {
  StoreStandIn store;
  auto padded = [](std::vector<std::pair<std::string, std::string>> headers) {
    StoreAnswer a = StoreAnswer::json(product_json("Padded"));
    a.headers = std::move(headers);
    return a;
  };
  // One line past libcurl's own limit, and many lines past the client's.
  store.answer("ONE_LINE", padded({{"X-Pad", std::string(200'000, 'x')}}));
  std::vector<std::pair<std::string, std::string>> many;
  // Forty values of 2 000 bytes make 80 000 bytes in all, while no single line comes near the 200
  // 000 of the case before.
  for (int i = 0; i < 40; ++i) many.emplace_back("X-Pad-" + std::to_string(i), std::string(2'000, 'y'));
  store.answer("MANY_LINES", padded(many));
  store.answer("RJ01", StoreAnswer::json(product_json("After")));
  StoreClient client = client_for(store);
  expect_outcome(fetch_store_product(client, "ONE_LINE"), failed("TOO_LARGE"), "ONE_LINE");
  expect_outcome(fetch_store_product(client, "MANY_LINES"), failed("TOO_LARGE"), "MANY_LINES");
  // An aborted head must not spoil the client for the next request.
  expect_outcome(fetch_store_product(client, "RJ01"), titled("RJ01", "After"), "RJ01");
}

// Covers failures below HTTP. They are Retry with TIMEOUT or a NETWORK text, unless the head alone
// already settles the outcome.
TEST(StoreExchange, TimeOutsAndRefusedConnections) {
  StoreStandIn store;
  store.answer("SILENT", StoreAnswer::silent());
  store.answer("STALL", StoreAnswer::stall());
  // Heads whose body never comes: the client must end at the head, or it
  // would time out.
  store.answer("STALL_OVER", StoreAnswer::stall(200, kMaxStoreBodyBytes + 1));
  store.answer("STALL_403", StoreAnswer::stall(403));
  store.answer("STALL_503", StoreAnswer::stall(503));
  store.answer("RJ01", StoreAnswer::json(product_json("After")));
  StoreClientSettings settings = store.client_settings();
  // Short enough to keep the test quick, and the bound that the two slow hops further down must
  // exceed together.
  settings.total_timeout = std::chrono::milliseconds(1000);
  auto client = build_store_client(settings);
  ASSERT_TRUE(client.ok());
  expect_outcome(fetch_store_product(*client, "SILENT"), retry("TIMEOUT"), "SILENT");
  expect_outcome(fetch_store_product(*client, "STALL"), retry("TIMEOUT"), "STALL");
  expect_outcome(fetch_store_product(*client, "STALL_OVER"), failed("TOO_LARGE"), "STALL_OVER");
  expect_outcome(fetch_store_product(*client, "STALL_403"), blocked("HTTP_403", true), "STALL_403");
  expect_outcome(fetch_store_product(*client, "STALL_503"), blocked("HTTP_503"), "STALL_503");
  // The client is still good for the next request.
  expect_outcome(fetch_store_product(*client, "RJ01"), titled("RJ01", "After"), "RJ01");
  // One request for each of the six fetches, so a time-out does not make the client send again.
  EXPECT_EQ(paths_of(store.log()).size(), 6u);

  // The total time-out bounds the whole exchange, its redirects included:
  // two slow hops that each fit in it do not fit together.
  StoreAnswer slow_hop = StoreAnswer::redirect("/slow/b");
  // 600 ms here and 600 ms at the target make 1 200 ms, over the total of 1 000, though each hop
  // alone would fit.
  slow_hop.delay = std::chrono::milliseconds(600);
  store.answer("SLOW", slow_hop);
  StoreAnswer slow_end = StoreAnswer::json(product_json("Slow"));
  slow_end.delay = std::chrono::milliseconds(600);
  store.answer("/slow/b", slow_end);
  expect_outcome(fetch_store_product(*client, "SLOW"), retry("TIMEOUT"), "SLOW");

  // An address that does not parse is never sent.
  StoreClientSettings malformed = store.client_settings();
  // The blank makes the address invalid. Building the client still succeeds, and the error appears
  // only at the fetch.
  malformed.host = "store test";
  auto unparsable = build_store_client(malformed);
  ASSERT_TRUE(unparsable.ok());
  store.clear_log();
  const FetchOutcome not_sent = fetch_store_product(*unparsable, "RJ01");
  const auto* not_sent_retry = std::get_if<FetchOutcome::Retry>(&not_sent.value);
  ASSERT_NE(not_sent_retry, nullptr) << describe(not_sent);
  EXPECT_TRUE(not_sent_retry->code.starts_with("NETWORK: ")) << not_sent_retry->code;
  EXPECT_TRUE(store.log().empty());

  // A refused connection; and one to a long name under "localhost", which
  // libcurl resolves to the loopback itself (no lookup leaves the machine),
  // so that its error text, which names the host, must be cut.
  const int closed_port = corvale::testing::closed_loopback_port();
  // Three labels of 60 characters, two dots and .localhost make 192 characters. Each label stays
  // within the 63 that DNS allows, yet the name nearly fills the 200 characters of error text by
  // itself.
  const std::string long_host =
      std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + ".localhost";
  StoreClientSettings refused = store.client_settings();
  // In libcurl's form of host, port, target host and target port: connections meant for
  // store.test:443 go to the closed port instead.
  refused.connect_to = {"store.test:443:127.0.0.1:" + std::to_string(closed_port)};
  StoreClientSettings refused_long = store.client_settings();
  // The port is part of the host here, since this case clears the connect_to list that would have
  // redirected it.
  refused_long.host = long_host + ":" + std::to_string(closed_port);
  refused_long.connect_to.clear();
  for (const StoreClientSettings& s : {refused, refused_long}) {
    auto closed = build_store_client(s);
    ASSERT_TRUE(closed.ok());
    const FetchOutcome o = fetch_store_product(*closed, "RJ01");
    const auto* r = std::get_if<FetchOutcome::Retry>(&o.value);
    ASSERT_NE(r, nullptr) << s.host;
    ASSERT_TRUE(r->code.starts_with("NETWORK: ")) << r->code;
    // Skips the nine characters of the prefix, so the limit of 200 applies to the text after it.
    const std::string text = r->code.substr(9);
    EXPECT_FALSE(text.empty());
    EXPECT_LE(text.size(), 200u) << text;
    if (s.host != "store.test") {
      EXPECT_EQ(text.size(), 200u) << text;
      // The first 100 characters of the name must survive, which shows that the text is cut at its
      // end and not at its start.
      EXPECT_TRUE(text.find(long_host.substr(0, 100)) != std::string::npos) << text;
    }
  }
}

// A certificate from another authority and one for another name must both stop the exchange during
// the handshake. The empty log shows that no request, and so no code, went out. The outcome is
// Retry with a NETWORK text, as for a refused connection.
TEST(StoreExchange, UntrustedCertificatesSendNothing) {
  for (const StandInCert cert : {StandInCert::OtherAuthority, StandInCert::OtherName}) {
    StoreStandIn store(cert);
    store.answer("RJ01", StoreAnswer::json(product_json("T")));
    StoreClient client = client_for(store);
    const FetchOutcome o = fetch_store_product(client, "RJ01");
    const auto* r = std::get_if<FetchOutcome::Retry>(&o.value);
    ASSERT_NE(r, nullptr) << static_cast<int>(cert);
    EXPECT_TRUE(r->code.starts_with("NETWORK: ")) << r->code;
    EXPECT_TRUE(store.log().empty()) << static_cast<int>(cert);
  }
}

// Codes full of URL syntax must arrive as one parameter with the very same text. If RJ%41 were
// sent unencoded, the server would decode it to RJA, and RJ 1#frag would lose what follows the
// hash.
TEST(StoreExchange, RequestCarriesHeadersAndOneEncodedCode) {
  StoreStandIn store;
  const char* codes[] = {"RJ01", "RJ1&x=1", "RJ 1#frag", "RJ1?workno=RJ2", "RJ%41", "../RJ1"};
  for (const char* code : codes) store.answer(code, StoreAnswer::json(product_json("T")));
  StoreClient client = client_for(store);
  for (const char* code : codes) {
    store.clear_log();
    expect_outcome(fetch_store_product(client, code), titled(code, "T"), code);
    const std::vector<StoreRequest> log = store.log();
    // Stops the test unless there is exactly one request, since log[0] is read below.
    ASSERT_EQ(log.size(), 1u) << code;
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/maniax/api/=/product.json") << code;
    // A second parameter would mean that the & in RJ1&x=1 had split the query.
    EXPECT_EQ(log[0].params.size(), 1u) << code;
    EXPECT_EQ(log[0].workno(), code);
    EXPECT_EQ(log[0].header("Accept"), "application/json");
    EXPECT_EQ(log[0].header("User-Agent"), "Quillory/0.3.39 (+https://corvale.test/contact)");
    EXPECT_EQ(log[0].header("Host"), "store.test");
  }
}

// Requests made one after another through one client share a connection, which saves a TLS
// handshake each time.
TEST(StoreExchange, KeepsOneConnectionForMany) {
  StoreStandIn store;
  store.answer("RJ01", StoreAnswer::json(product_json("T")));
  store.answer("RJ02", StoreAnswer::with_status(404));
  StoreClient client = client_for(store);
  for (int i = 0; i < 5; ++i)
    expect_outcome(fetch_store_product(client, "RJ01"), titled("RJ01", "T"), "RJ01");
  const std::vector<StoreRequest> log = store.log();
  ASSERT_EQ(log.size(), 5u);
  // The client's port identifies the connection, so five equal ports mean that no new one was
  // opened between the requests.
  for (const StoreRequest& r : log) EXPECT_EQ(r.remote_port, log[0].remote_port);
  // A refused answer does not break the client.
  expect_outcome(fetch_store_product(client, "RJ02"), failed("HTTP_404"), "RJ02");
  expect_outcome(fetch_store_product(client, "RJ01"), titled("RJ01", "T"), "RJ01");
}

}  // namespace
}  // namespace corvale::dlsite
