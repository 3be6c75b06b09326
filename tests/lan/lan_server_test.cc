/*
 * Tests the LAN audio server in three layers. Address choice, token, range and Host rules are
 * called as plain functions; serve_lan_request is then given hand-built request heads; last, a
 * running server is reached through real loopback sockets. ServeTest supplies a temporary root
 * with a 1000-byte track and a cell holding the current track, and LanServerTest adds a second
 * cell that the server reads, filled through share. LanNetwork carries the address, random and
 * accept steps, so tests replace one of them to stage a failure or to bind to loopback.
 */
#include "lan/lan_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lan/listening_page.h"
#include "support/temp_dir.h"

namespace corvale::lan {
namespace {

// v4 and v6 give the same interface name, so a choice between their results can rest only on
// family, address and position in the list.
InterfaceAddress v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  InterfaceAddress out;
  out.name = "eth0";
  out.family = AF_INET;
  out.ipv4 = {a, b, c, d};
  return out;
}

InterfaceAddress v6() {
  InterfaceAddress out;
  out.name = "eth0";
  out.family = AF_INET6;
  return out;
}

TEST(LanAddress, ChoosesByClassThenListingOrder) {
  struct Case {
    std::vector<InterfaceAddress> list;
    std::optional<std::string> chosen;
  };
  const std::vector<Case> cases = {
      {{v4(172, 20, 0, 5), v4(10, 0, 0, 7), v4(192, 168, 1, 20)}, "192.168.1.20"},
      {{v4(10, 1, 1, 1), v4(10, 0, 0, 2)}, "10.1.1.1"},
      {{v4(172, 15, 0, 1), v4(172, 32, 0, 1)}, std::nullopt},
      {{v4(172, 16, 0, 1)}, "172.16.0.1"},
      {{v4(172, 31, 255, 1)}, "172.31.255.1"},
      {{v4(127, 0, 0, 1), v4(8, 8, 8, 8), v6()}, std::nullopt},
      {{v6(), v4(127, 0, 0, 1), v4(172, 16, 9, 9), v4(10, 9, 9, 9)}, "10.9.9.9"},
      {{}, std::nullopt},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto chosen = choose_lan_address(cases[i].list);
    EXPECT_EQ(chosen ? std::optional<std::string>(dotted(*chosen)) : std::nullopt, cases[i].chosen)
        << "case " << i;
  }
}

TEST(LanAddress, NoPrivateAddressOrAFailingListingIsNoLan) {
  // address_from_interfaces turns a listing function into an address step, which the loop below
  // calls to get an address or an error.
  auto only_public = address_from_interfaces([]() -> Result<std::vector<InterfaceAddress>, Error> {
    return std::vector<InterfaceAddress>{v4(127, 0, 0, 1), v4(1, 2, 3, 4), v6()};
  });
  auto failing = address_from_interfaces(
      []() -> Result<std::vector<InterfaceAddress>, Error> { return Err{Error{"no"}}; });
  for (auto* step : {&only_public, &failing}) {
    auto got = (*step)();
    ASSERT_FALSE(got.ok());
    // The listing's own error text "no" does not come through: both causes end in the same code.
    EXPECT_EQ(got.error(), "NO_LAN");
  }
  CurrentTrack cell = std::make_shared<TrackCell>();
  // The random source succeeds, so the start can only fail at the address step.
  LanNetwork network{failing, [](std::array<uint8_t, 16>&) { return true; }, {}};
  auto server = start_lan_server(cell, network, lan_server_options());
  ASSERT_FALSE(server.ok());
  EXPECT_EQ(server.error(), LanStartError::NoLan);
  EXPECT_EQ(to_string(server.error()), "NO_LAN");
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

TEST(LanToken, TwoVersionFourUuidsInLowerCaseHex) {
  // A source of all-ones bytes shows that the version and variant bits are
  // forced in both halves.
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
    auto token = make_lan_token([fill](std::array<uint8_t, 16>& b) {
      b.fill(fill);
      return true;
    });
    ASSERT_TRUE(token);
    ASSERT_EQ(token->size(), 64u);
    for (char c : *token) EXPECT_TRUE(is_lower_hex(c)) << *token;
    // Each half is one UUID of 16 bytes in 32 hex digits. Digit 12 is the high half of byte 6, the
    // version; digit 16 is the high half of byte 8, whose top two bits are fixed to 10. Zero bytes
    // therefore give '8' there and 0xFF bytes give 'b', both within the accepted four.
    for (size_t half : {0u, 32u}) {
      EXPECT_EQ((*token)[half + 12], '4') << *token;
      const char variant = (*token)[half + 16];
      EXPECT_TRUE(variant == '8' || variant == '9' || variant == 'a' || variant == 'b') << *token;
    }
  }
  auto real = make_lan_token(system_lan_network().random);
  auto again = make_lan_token(system_lan_network().random);
  ASSERT_TRUE(real && again);
  EXPECT_NE(*real, *again);
  // Without random bytes there is no token at all, rather than one made from an unfilled buffer.
  EXPECT_FALSE(make_lan_token([](std::array<uint8_t, 16>&) { return false; }));
}

TEST(LanJson, EscapesQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"a \"b\"\nc", "\"a \\\"b\\\"\\nc\""},
      {"\\ \t \r", "\"\\\\ \\t \\r\""},
      {std::string("\x08\x1b\x01", 3), "\"\\u0008\\u001b\\u0001\""},
      {"/ \x7f \xe3\x81\x82", "\"/ \x7f \xe3\x81\x82\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(lan_json_escape(c.in), c.out) << c.in;
}

TEST(LanToken, QueryTokenAndComparison) {
  struct Case {
    std::string query;
    std::optional<std::string> value;
  };
  // The first parameter named exactly "token" with a non-empty value wins: in "token=&token=abc"
  // the empty one is skipped. The value is returned undecoded, so "a%62c" does not become "abc".
  const std::vector<Case> cases = {
      {"token=abc", "abc"},
      {"x=1&token=abc", "abc"},
      {"token=&token=abc", "abc"},
      {"token=", std::nullopt},
      {"", std::nullopt},
      {"xtoken=abc", std::nullopt},
      {"token=a%62c&token=zzz", "a%62c"},
  };
  for (const Case& c : cases) {
    auto got = lan_query_token(c.query);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.value)
        << c.query;
  }
  EXPECT_TRUE(lan_token_matches("abcd", "abcd"));
  EXPECT_FALSE(lan_token_matches("ABCD", "abcd"));
  EXPECT_FALSE(lan_token_matches("abc", "abcd"));
  EXPECT_FALSE(lan_token_matches("abcde", "abcd"));
  // Equal but empty strings do not match, so an empty expected token admits no request.
  EXPECT_FALSE(lan_token_matches("", ""));
}

TEST(LanRange, RangeFormsOfAThousandBytes) {
  // A default LanRangeChoice means that the header is ignored and the whole file is served.
  const LanRangeChoice whole{};
  const LanRangeChoice refused{LanRangeKind::refused, {}};
  // Both ends are inclusive, so the last byte of 1000 is 999.
  auto part = [](uint64_t start, uint64_t end) {
    return LanRangeChoice{LanRangeKind::part, LanRange{start, end}};
  };
  struct Case {
    std::string value;
    LanRangeChoice choice;
  };
  // A suffix counts from the end: -200 gives 1000 - 200 = 800 up to 999, and -5000 stops at 0. An
  // end past the file is cut to 999. A single plus before a number is accepted, two are not.
  // 18446744073709551615 still fits in 64 bits; one more overflows and the header is refused.
  const std::vector<Case> cases = {
      {"bytes=0-", part(0, 999)},
      {"bytes=500-999999999", part(500, 999)},
      {"bytes=-200", part(800, 999)},
      {"bytes=-5000", part(0, 999)},
      {"bytes=+5-+9", part(5, 9)},
      {"bytes=999-999", part(999, 999)},
      {"bytes=0-18446744073709551615", part(0, 999)},
      // The unit in any case, blanks around elements, empty elements.
      {"Bytes=0-1", part(0, 1)},
      {"BYTES=-1", part(999, 999)},
      {"bytes= 0-1", part(0, 1)},
      {"bytes=0-1 ", part(0, 1)},
      {"bytes=,0-1,", part(0, 1)},
      {"bytes=\t5-6", part(5, 6)},
      // One satisfiable element among unsatisfiable ones is the range.
      {"bytes=2000-,5-6", part(5, 6)},
      {"bytes=-0,10-", part(10, 999)},
      // Ignored: another unit, no unit at all, an empty set, more than one
      // range to serve.
      {"items=0-1", whole},
      {"bytes", whole},
      {"0-1", whole},
      {"bytes=", whole},
      {"bytes= , ,", whole},
      {"bytes=0-10,20-30", whole},
      {"bytes=0-,-1", whole},
      // Refused: none satisfiable, or an element that is not a range.
      {"bytes=1000-", refused},
      {"bytes=1000-,2000-3000", refused},
      {"bytes=-0", refused},
      {"bytes=5-3", refused},
      {"bytes=-", refused},
      {"bytes=5", refused},
      {"bytes=a-b", refused},
      {"bytes=0 -1", refused},
      {"bytes=+-1", refused},
      {"bytes=++1-2", refused},
      {"bytes=0-18446744073709551616", refused},
      {"bytes=0-1,x", refused},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_lan_range(c.value, 1000), c.choice) << c.value;
  // An empty file satisfies no range; the ignored forms stay ignored.
  EXPECT_EQ(parse_lan_range("bytes=0-", 0), refused);
  EXPECT_EQ(parse_lan_range("bytes=-5", 0), refused);
  // The unit is judged before the size, so an unknown unit is ignored even where no byte range
  // could be satisfied.
  EXPECT_EQ(parse_lan_range("items=0-", 0), whole);
}

TEST(LanHost, OnlyTheAnnouncedAddressAndPort) {
  struct Case {
    std::vector<std::string> hosts;
    bool admitted;
  };
  // The comparison is exact: a missing port, a trailing dot or a leading blank is enough to fail.
  // There must also be exactly one Host header, so two correct ones are refused.
  const std::vector<Case> cases = {
      {{"192.168.1.20:41234"}, true},
      {{"192.168.1.20"}, false},
      {{"192.168.1.20:41235"}, false},
      {{"evil.example:41234"}, false},
      {{"192.168.1.20:41234."}, false},
      {{" 192.168.1.20:41234"}, false},
      {{}, false},
      {{"192.168.1.20:41234", "192.168.1.20:41234"}, false},
  };
  for (const Case& c : cases) {
    http::HttpRequestHead head;
    head.method = "GET";
    head.target = "/";
    for (const std::string& h : c.hosts) head.headers.emplace_back("Host", h);
    EXPECT_EQ(lan_host_matches(head, "192.168.1.20:41234"), c.admitted)
        << (c.hosts.empty() ? "none" : c.hosts.front());
  }
}

// ---- serve_lan_request ----

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string header(const http::HttpResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return "<none>";
}

// The bytes of the response's file part.
std::string file_body(const http::HttpResponse& r) {
  if (!r.file) return {};
  std::string out(r.file->length, '\0');
  // pread takes the offset itself and leaves the descriptor's position alone. Fewer bytes than
  // announced shorten the result below, and an error gives an empty string, so either shows up as
  // a mismatch in the caller.
  ssize_t n = ::pread(r.file->file->get(), out.data(), out.size(),
                      static_cast<off_t>(r.file->offset));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resolves links in the temporary folder's own path, so paths under root_ contain only the
    // links a test creates.
    root_ = std::filesystem::canonical(dir_.path());
    content_.resize(1000);
    // The repeating alphabet makes a slice taken at a wrong offset differ from the expected one,
    // unless the offset is wrong by a multiple of 26.
    for (size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>('a' + i % 26);
    write("track.mp3", content_);
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(root_ / name, std::ios::binary) << bytes;
  }
  // Stores the track without touching the disk, so the named file may be missing or of another
  // type. The revision is 7 on each call; a test that needs a new one has to raise it afterwards.
  void set_track(const std::string& name, std::vector<records::SubLine> lines = {}) {
    NowPlaying track;
    track.title = "Title";
    track.duration_ms = 61000;
    track.lines = std::move(lines);
    track.path = root_ / name;
    track.root = root_;
    track.mime = "audio/mpeg";
    track.gen = 7;
    *cell_.lock() = track;
  }
  // Calls the request function directly, without a socket, a Host header or an answer cache. The
  // Host rule is exercised separately, by LanHost and over the running server.
  http::HttpResponse get(std::string target, std::optional<std::string> range = std::nullopt,
                         std::string method = "GET", std::string range_name = "Range") {
    http::HttpRequestHead head;
    head.method = std::move(method);
    head.target = std::move(target);
    if (range) head.headers.emplace_back(range_name, *range);
    return serve_lan_request(head, kToken, cell_);
  }
  // The path must not have a query yet, since the token is added with "?".
  std::string api(std::string path) { return path + "?token=" + std::string(kToken); }

  testing::TempDir dir_;
  std::filesystem::path root_;
  std::string content_;
  // Holds no track until set_track is called, the state in which the JSON test makes its first
  // requests.
  TrackCell cell_;
};

TEST_F(ServeTest, PathsAreComparedExactlyAndTheTokenGuardsTheApi) {
  set_track("track.mp3");
  struct Case {
    std::string target;
    int status;
  };
  const std::string t(kToken);
  std::string upper = t;
  // The upper-case copy spells the same hex value but must be refused, as the token is compared as
  // text.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The page is served without a token, and an unknown path is 404 whether or not a token comes
  // with it; 403 is kept for the API paths. A token one character short or long fails like a
  // missing one.
  const std::vector<Case> cases = {
      {"/", 200},
      {"/index.html?x", 200},
      {"/?token=" + t, 200},
      {"/api/track?x=1&token=" + t, 200},
      {"/api/subtitles?token=" + t, 200},
      {"/api/track?token=", 403},
      {"/api/track", 403},
      {"/api/track?token=" + upper, 403},
      {"/api/track?token=" + t.substr(1), 403},
      {"/api/audio?token=" + t + "0", 403},
      {"/API/track?token=" + t, 404},
      {"/api/track/?token=" + t, 404},
      {"/favicon.ico", 404},
      {"/index.html/", 404},
  };
  for (const Case& c : cases) EXPECT_EQ(get(c.target).status, c.status) << c.target;
  const http::HttpResponse page = get("/");
  EXPECT_EQ(page.body, listening_page());
  EXPECT_EQ(header(page, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(header(page, "Cache-Control"), "no-store");
  EXPECT_TRUE(get("/api/track").body.empty());
}

// Only GET and HEAD are answered on the page and the API; other methods get
// 405 naming them, after the token check.
TEST_F(ServeTest, MethodsOtherThanGetAndHeadAre405WithAllow) {
  set_track("track.mp3");
  // Lower-case "get" belongs in the list because HTTP method names are case-sensitive.
  for (const std::string method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "get"}) {
    for (const std::string& target : {api("/api/audio"), api("/api/track"), api("/api/subtitles"), std::string("/")}) {
      const http::HttpResponse r = get(target, "bytes=0-9", method);
      EXPECT_EQ(r.status, 405) << method << " " << target;
      EXPECT_EQ(header(r, "Allow"), "GET, HEAD") << method << " " << target;
      EXPECT_FALSE(r.file.has_value());
    }
    // Without a token the answer is 403, not 405, and below an unknown path is 404 for these
    // methods too: path and token are settled before the method.
    EXPECT_EQ(get("/api/audio", std::nullopt, method).status, 403) << method;
    EXPECT_EQ(get("/elsewhere", std::nullopt, method).status, 404) << method;
  }
  // HEAD goes through the same range handling as GET.
  EXPECT_EQ(get(api("/api/audio"), "bytes=0-9", "HEAD").status, 206);
}

// The answers carry no validator, so an If-Range never matches: the Range
// is ignored and the whole file answered 200, whatever the form.
TEST_F(ServeTest, ARangeWithAnIfRangeIsAnsweredWhole) {
  set_track("track.mp3");
  for (const std::string value : {"\"abc\"", "W/\"abc\"", "Wed, 21 Oct 2015 07:28:00 GMT", "", "*",
                                  "garbage"}) {
    http::HttpRequestHead head;
    head.method = "GET";
    head.target = api("/api/audio");
    // The lower-case name shows that If-Range is found regardless of case, and the empty value
    // among the cases shows that its presence alone is enough to drop the range.
    head.headers = {{"Range", "bytes=10-19"}, {"if-range", value}};
    const http::HttpResponse r = serve_lan_request(head, kToken, cell_);
    EXPECT_EQ(r.status, 200) << value;
    EXPECT_EQ(header(r, "Content-Range"), "<none>") << value;
    EXPECT_EQ(file_body(r), content_) << value;
  }
}

TEST_F(ServeTest, JsonAnswersInTheirKeyOrder) {
  // With no track set, the two JSON paths still answer with a valid empty form, while audio has
  // nothing to send and reports 409.
  EXPECT_EQ(get(api("/api/track")).body, "{\"ready\":false}");
  EXPECT_EQ(get(api("/api/subtitles")).body, "{\"lines\":[]}");
  EXPECT_EQ(get(api("/api/audio")).status, 409);

  set_track("track.mp3", {{0, 1500, "一行目", std::nullopt}, {1500, 3000, "b\"\n", ""}});
  cell_.lock()->value().title = "say \"hi\"\nnow";
  const http::HttpResponse track = get(api("/api/track"));
  EXPECT_EQ(track.body,
            "{\"ready\":true,\"gen\":7,\"title\":\"say \\\"hi\\\"\\nnow\",\"durationMs\":61000,"
            "\"mime\":\"audio/mpeg\"}");
  EXPECT_EQ(header(track, "Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(header(track, "Cache-Control"), "no-store");
  // A missing translation is written as null and an empty one as "", so the client can tell them
  // apart.
  EXPECT_EQ(get(api("/api/subtitles")).body,
            "{\"lines\":[{\"startMs\":0,\"endMs\":1500,\"jp\":\"一行目\",\"translation\":null},"
            "{\"startMs\":1500,\"endMs\":3000,\"jp\":\"b\\\"\\n\",\"translation\":\"\"}]}");
}

TEST_F(ServeTest, AudioWholeAndOneRange) {
  set_track("track.mp3");
  struct Case {
    std::optional<std::string> range;
    int status;
    std::string content_range;
    uint64_t start, count;
  };
  // start and count name the expected slice of content_: "bytes=-200" begins at 1000 - 200 = 800
  // and holds 200 bytes. Refused ranges use a count of 0, which matches the empty string file_body
  // returns when there is no file part.
  const std::vector<Case> cases = {
      {std::nullopt, 200, "<none>", 0, 1000},
      {"bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=500-999999999", 206, "bytes 500-999/1000", 500, 500},
      {"bytes=-200", 206, "bytes 800-999/1000", 800, 200},
      {"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=+5-+9", 206, "bytes 5-9/1000", 5, 5},
      {"Bytes=0-1", 206, "bytes 0-1/1000", 0, 2},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},
      {"bytes=5-3", 416, "bytes */1000", 0, 0},
      {"bytes=-0", 416, "bytes */1000", 0, 0},
      {"bytes=-", 416, "bytes */1000", 0, 0},
      {"bytes=0-10,20-30", 200, "<none>", 0, 1000},
      {"items=0-1", 200, "<none>", 0, 1000},
      {"bytes=", 200, "<none>", 0, 1000},
  };
  for (const Case& c : cases) {
    const http::HttpResponse r = get(api("/api/audio"), c.range);
    EXPECT_EQ(r.status, c.status) << c.range.value_or("none");
    EXPECT_EQ(header(r, "Content-Range"), c.content_range) << c.range.value_or("none");
    EXPECT_EQ(file_body(r), content_.substr(c.start, c.count)) << c.range.value_or("none");
    if (c.status != 416) {
      EXPECT_EQ(header(r, "Content-Type"), "audio/mpeg");
      EXPECT_EQ(header(r, "Accept-Ranges"), "bytes");
      EXPECT_EQ(header(r, "Cache-Control"), "no-store");
    } else {
      // A 416 carries Content-Range and nothing else; the other headers belong to answers with
      // content.
      EXPECT_EQ(r.headers.size(), 1u);
    }
  }
  // A header name in lower case counts.
  EXPECT_EQ(get(api("/api/audio"), "bytes=5-9", "GET", "range").status, 206);
}

TEST_F(ServeTest, EmptyChangedLinkedAndMissingFiles) {
  write("empty.mp3", "");
  set_track("empty.mp3");
  // An empty file has no byte to satisfy even "0-", so the range is refused with a total of 0,
  // while the request without a range below is a normal 200 of length zero.
  EXPECT_EQ(get(api("/api/audio"), "bytes=0-").status, 416);
  EXPECT_EQ(header(get(api("/api/audio"), "bytes=0-"), "Content-Range"), "bytes */0");
  const http::HttpResponse whole = get(api("/api/audio"));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.file->length, 0u);

  // Replaced on disk after the track was set: served as it is now.
  set_track("track.mp3");
  // The new content is shorter than the 1000 bytes present when the track was set, so a length
  // remembered from then would not fit.
  write("track.mp3", "short");
  EXPECT_EQ(file_body(get(api("/api/audio"))), "short");

  // Swapped for a link, to a file inside or outside the root: 404.
  testing::TempDir outside;
  std::ofstream(std::filesystem::path(outside.path()) / "secret", std::ios::binary) << "secret";
  for (const std::filesystem::path& target : {std::filesystem::path(outside.path()) / "secret", root_ / "empty.mp3"}) {
    // create_symlink fails if the name exists, so the entry has to go first. On the second round
    // this removes the link and not the file it points to.
    std::filesystem::remove(root_ / "track.mp3");
    std::filesystem::create_symlink(target, root_ / "track.mp3");
    EXPECT_EQ(get(api("/api/audio")).status, 404) << target;
  }
  // A folder, a missing file, and a file outside its root.
  std::filesystem::remove(root_ / "track.mp3");
  EXPECT_EQ(get(api("/api/audio")).status, 404);
  std::filesystem::create_directory(root_ / "track.mp3");
  // A folder can be opened for reading on POSIX systems, so a successful open is not enough to
  // serve the path.
  EXPECT_EQ(get(api("/api/audio")).status, 404);
  // The file exists and is a regular one, but root still names root_, so its place outside that
  // folder is the reason for the 404.
  cell_.lock()->value().path = std::filesystem::path(outside.path()) / "secret";
  EXPECT_EQ(get(api("/api/audio")).status, 404);
}

TEST_F(ServeTest, SubtitlesAreBuiltOncePerTrackRevision) {
  // The cache outlives the single requests and is handed to each of them; get passes none.
  LanAnswerCache cache;
  auto subtitles = [&] {
    http::HttpRequestHead head;
    head.method = "GET";
    head.target = api("/api/subtitles");
    return serve_lan_request(head, kToken, cell_, &cache);
  };
  set_track("track.mp3", {{0, 1500, "一", std::nullopt}});
  const http::HttpResponse first = subtitles();
  const http::HttpResponse second = subtitles();
  ASSERT_TRUE(first.shared_body);
  // This compares the pointers, not the texts: equal pointers prove that the second answer reuses
  // the first body instead of building an equal one.
  EXPECT_EQ(first.shared_body, second.shared_body);
  EXPECT_EQ(first.body_text(),
            "{\"lines\":[{\"startMs\":0,\"endMs\":1500,\"jp\":\"一\",\"translation\":null}]}");
  EXPECT_EQ(header(first, "Content-Type"), "application/json; charset=utf-8");

  // A new revision of the track is a new answer.
  set_track("track.mp3", {{5, 6, "二", "two"}});
  // set_track has just stored revision 7 again, so the number is raised before the next request to
  // mark the lines as a different revision.
  cell_.lock()->value().gen = 8;
  const http::HttpResponse third = subtitles();
  EXPECT_NE(third.shared_body, first.shared_body);
  EXPECT_NE(third.body_text().find("\"two\""), std::string_view::npos) << third.body_text();
  *cell_.lock() = std::nullopt;
  // Clearing the track takes effect at once, although the same cache has already held answers for
  // it.
  EXPECT_EQ(subtitles().body_text(), "{\"lines\":[]}");
}

// ---- The running server, over loopback ----

LanNetwork loopback_network() {
  // Random source and accept stay those of the system. Only the address step is replaced, because
  // the normal choice passes over loopback.
  LanNetwork network = system_lan_network();
  network.address = []() -> Result<Ipv4, std::string> { return Ipv4{127, 0, 0, 1}; };
  return network;
}

// Returns a connected socket that the caller must close, or -1 if the connection failed.
int connect_to(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // A read that gets nothing for ten seconds fails, so a silent server ends in a failed
  // expectation and not in a hanging test.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// The return type is void because ASSERT macros return from the function they stand in; a failure
// here leaves only this helper and the test goes on. MSG_NOSIGNAL turns a write to a closed
// connection into an error instead of a SIGPIPE that would end the process.
void send_text(int fd, const std::string& text) {
  ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// One answer: its head, and its body of Content-Length bytes (none after
// a HEAD request).
struct Answer {
  std::string head;
  std::string body;
};

// pending keeps bytes that arrived beyond this answer, so the same string must be passed for each
// answer on one connection. Returns nothing if the peer closes, an error occurs or the read times
// out before the answer is complete.
std::optional<Answer> read_answer(int fd, std::string& pending, bool head_only = false) {
  while (pending.find("\r\n\r\n") == std::string::npos) {
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    pending.append(buf, static_cast<size_t>(n));
  }
  const size_t end = pending.find("\r\n\r\n") + 4;
  Answer answer{pending.substr(0, end), {}};
  pending.erase(0, end);
  size_t length = 0;
  const size_t at = answer.head.find("Content-Length: ");
  // 16 is the length of "Content-Length: ", and stoull stops at the carriage return after the
  // digits. Without the header the body counts as empty.
  if (at != std::string::npos) length = std::stoull(answer.head.substr(at + 16));
  // A HEAD answer announces the file's length but sends no body; waiting for it would run into the
  // time-out.
  if (head_only) length = 0;
  while (pending.size() < length) {
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    pending.append(buf, static_cast<size_t>(n));
  }
  answer.body = pending.substr(0, length);
  pending.erase(0, length);
  return answer;
}

class LanServerTest : public ServeTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, as it creates the root folder and the file that share
    // later points to.
    ServeTest::SetUp();
    auto started = start_lan_server(shared_, loopback_network(), lan_server_options());
    ASSERT_TRUE(started.ok()) << to_string(started.error());
    server_ = std::move(started).value();
  }
  // Some tests have already stopped the server when this runs, so stop_lan_server has to accept a
  // second call.
  void TearDown() override { stop_lan_server(server_); }
  // The server sees a copy: a later change to cell_ reaches it only through another call.
  void share(const std::string& name) {
    set_track(name);
    *shared_->lock() = *cell_.lock();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server_.info.port); }
  // extra holds whole header lines, each with its own line end; the last "\r\n" is the blank line
  // that closes the head.
  std::string request(const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra + "\r\n";
  }

  // The server is started on this cell while it is still empty, so tests also show that a track
  // set later is picked up.
  CurrentTrack shared_ = std::make_shared<TrackCell>();
  LanServer server_;
};

TEST_F(LanServerTest, AnswersOnKeptConnectionsWithDateServerAndLength) {
  share("track.mp3");
  EXPECT_EQ(server_.info.ip, "127.0.0.1");
  // The token stands behind "#", a part of the address that browsers do not send with a request;
  // the API takes it from the query instead.
  EXPECT_EQ(server_.info.url, "http://127.0.0.1:" + std::to_string(server_.info.port) + "/#" +
                                  server_.info.token);
  EXPECT_EQ(server_.info.token.size(), 64u);
  const std::string token_query = "?token=" + server_.info.token;
  int fd = connect_to(server_.info.port);
  ASSERT_GE(fd, 0);
  // One buffer for the four answers read from this connection.
  std::string pending;
  send_text(fd, request("/api/track" + token_query));
  auto track = read_answer(fd, pending);
  ASSERT_TRUE(track);
  EXPECT_TRUE(track->head.starts_with("HTTP/1.1 200 ")) << track->head;
  EXPECT_NE(track->head.find("\r\nDate: "), std::string::npos) << track->head;
  EXPECT_NE(track->head.find("\r\nServer: corvale\r\n"), std::string::npos) << track->head;
  EXPECT_TRUE(track->body.starts_with("{\"ready\":true,\"gen\":7,")) << track->body;

  // On the same connection: a range, then a HEAD without its body.
  send_text(fd, request("/api/audio" + token_query, "Range: bytes=10-19\r\n"));
  auto range = read_answer(fd, pending);
  ASSERT_TRUE(range);
  EXPECT_TRUE(range->head.starts_with("HTTP/1.1 206 ")) << range->head;
  EXPECT_NE(range->head.find("Content-Range: bytes 10-19/1000\r\n"), std::string::npos);
  EXPECT_EQ(range->body, content_.substr(10, 10));
  send_text(fd, "HEAD /api/audio" + token_query + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  // The flag makes read_answer return after the head, while the length checked below is still that
  // of the whole file.
  auto head = read_answer(fd, pending, true);
  ASSERT_TRUE(head);
  EXPECT_NE(head->head.find("Content-Length: 1000\r\n"), std::string::npos) << head->head;
  // The refusal arrives as a complete answer on the kept connection, not as a bare close.
  send_text(fd, request("/api/track?token=wrong"));
  auto refused = read_answer(fd, pending);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->head.starts_with("HTTP/1.1 403 ")) << refused->head;
  ::close(fd);
}

TEST_F(LanServerTest, OversizedHeadsAreRefused) {
  int fd = connect_to(server_.info.port);
  ASSERT_GE(fd, 0);
  std::string pending;
  // The 9000-byte header makes the head too large, while path and Host are valid, so size is the
  // only ground for the 431.
  send_text(fd, request("/", "X-Long: " + std::string(9000, 'a') + "\r\n"));
  auto answer = read_answer(fd, pending);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->head.starts_with("HTTP/1.1 431 ")) << answer->head;
  ::close(fd);
}

TEST_F(LanServerTest, AStalledReaderHoldsUpNeitherOtherClientsNorTheStop) {
  // A large file whose answer fills the socket buffers: the reader never
  // reads.
  {
    std::ofstream big(root_ / "big.mp3", std::ios::binary);
    // Seeking to the last byte and writing one gives a length of 64 MiB without writing the rest.
    // The block closes the stream, so the byte is on disk before the track is shared.
    big.seekp((64 << 20) - 1);
    big.put('\0');
  }
  share("big.mp3");
  const std::string token_query = "?token=" + server_.info.token;
  int stalled = connect_to(server_.info.port);
  ASSERT_GE(stalled, 0);
  // A small receive buffer on this side leaves less room for the answer, so the server's writes
  // stall early.
  int small = 4096;
  ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  send_text(stalled, request("/api/audio" + token_query));
  // Gives the server time to fill the buffers, so that the second client arrives while the first
  // answer is stuck.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  int other = connect_to(server_.info.port);
  ASSERT_GE(other, 0);
  std::string pending;
  send_text(other, request("/api/track" + token_query));
  auto answer = read_answer(other, pending);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->head.starts_with("HTTP/1.1 200 ")) << answer->head;
  ::close(other);

  // The stop shuts the stalled connection down instead of waiting on it:
  // its thread has ended when the stop returns (a stop that waited for the
  // 15 s write time-out would give up its 10 s wait with it still open).
  stop_lan_server(server_);
  EXPECT_FALSE(server_.running());
  // The count is read after the stop, so stop_lan_server must leave the server object in place.
  EXPECT_EQ(server_.server->connection_count(), 0u);
  ::close(stalled);
}

TEST_F(LanServerTest, OnlyTheAnnouncedHostIsAnswered) {
  share("track.mp3");
  // The token is right in each case, which leaves the Host lines as the only reason for a 403.
  const std::string target = "/api/track?token=" + server_.info.token;
  const std::string port = std::to_string(server_.info.port);
  struct Case {
    std::string host_lines;
    int status;
  };
  const std::vector<Case> cases = {
      {"Host: 127.0.0.1:" + port + "\r\n", 200},
      {"Host: rebound.example:" + port + "\r\n", 403},
      {"Host: 127.0.0.1\r\n", 403},
      {"Host: localhost:" + port + "\r\n", 403},
      {"", 403},
      {"Host: 127.0.0.1:" + port + "\r\nHost: 127.0.0.1:" + port + "\r\n", 403},
  };
  for (const Case& c : cases) {
    // Each case gets a connection of its own, so a refusal cannot affect the next one.
    int fd = connect_to(server_.info.port);
    ASSERT_GE(fd, 0);
    std::string pending;
    send_text(fd, "GET " + target + " HTTP/1.1\r\n" + c.host_lines + "\r\n");
    auto answer = read_answer(fd, pending);
    ASSERT_TRUE(answer) << c.host_lines;
    EXPECT_TRUE(answer->head.starts_with("HTTP/1.1 " + std::to_string(c.status) + " "))
        << c.host_lines << answer->head;
    ::close(fd);
  }
}

TEST_F(LanServerTest, AFifoAtTheTrackPathIsRefusedWithoutWaiting) {
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
  // server thread caught in that open would hold its connection for good.
  ASSERT_EQ(::mkfifo((root_ / "fifo.mp3").c_str(), 0600), 0);
  share("fifo.mp3");
  const std::string target = "/api/audio?token=" + server_.info.token;
  // More requests than the server has connections: none waits in the open.
  for (int i = 0; i < 20; ++i) {
    int fd = connect_to(server_.info.port);
    ASSERT_GE(fd, 0);
    std::string pending;
    send_text(fd, request(target));
    auto answer = read_answer(fd, pending);
    // A request stuck in the open would show up here, as an empty result after the ten-second
    // time-out.
    ASSERT_TRUE(answer) << i;
    EXPECT_TRUE(answer->head.starts_with("HTTP/1.1 404 ")) << answer->head;
    ::close(fd);
  }
  // The page is still served, and the stop finds no connection hanging.
  int page = connect_to(server_.info.port);
  ASSERT_GE(page, 0);
  std::string pending;
  send_text(page, request("/"));
  auto answer = read_answer(page, pending);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->head.starts_with("HTTP/1.1 200 ")) << answer->head;
  ::close(page);
  stop_lan_server(server_);
  EXPECT_EQ(server_.server->connection_count(), 0u);
}

TEST_F(LanServerTest, AFloodWithoutTheTokenLeavesAPausedStreamAlone) {
  constexpr size_t kLength = 32 << 20;
  {
    std::ofstream big(root_ / "big.mp3", std::ios::binary);
    big.seekp(kLength - 1);
    big.put('\0');
  }
  share("big.mp3");
  const std::string token_query = "?token=" + server_.info.token;

  // The phone: starts the audio answer, reads its head, then pauses; the
  // answer is larger than the socket buffers hold, so the server is held in
  // the middle of it.
  int phone = connect_to(server_.info.port);
  ASSERT_GE(phone, 0);
  send_text(phone, request("/api/audio" + token_query));
  std::string head;
  // Reading one byte at a time stops exactly behind the blank line, so the whole body is still
  // unread and can be counted at the end.
  while (head.find("\r\n\r\n") == std::string::npos) {
    char c;
    ASSERT_EQ(::recv(phone, &c, 1, 0), 1);
    head.push_back(c);
  }
  ASSERT_TRUE(head.starts_with("HTTP/1.1 200 ")) << head;

  // A bounded flood beside it: connections that send nothing, half a head,
  // or ask for the page and never read, well beyond every limit.
  std::vector<int> flood;
  for (int i = 0; i < 120; ++i) {
    int fd = connect_to(server_.info.port);
    // A connection the system turns away is not a failure of this test; the flood just gets
    // smaller.
    if (fd < 0) continue;
    // These 16 bytes are the request line and its line end. The blank line is missing, so the
    // server keeps waiting for the rest of the head.
    if (i % 3 == 1) (void)::send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
    if (i % 3 == 2) {
      const std::string page = request("/");
      (void)::send(fd, page.data(), page.size(), MSG_NOSIGNAL);
    }
    flood.push_back(fd);
  }
  // A second phone request with the token still gets through meanwhile.
  int other = connect_to(server_.info.port);
  ASSERT_GE(other, 0);
  std::string pending;
  send_text(other, request("/api/track" + token_query));
  auto track = read_answer(other, pending);
  ASSERT_TRUE(track);
  EXPECT_TRUE(track->head.starts_with("HTTP/1.1 200 ")) << track->head;
  ::close(other);
  // The bound is the sum of two limits, since connections without a proven token are counted under
  // one of their own.
  EXPECT_LE(server_.server->connection_count(),
            lan_server_options().max_connections + lan_server_options().max_untrusted);

  // The phone resumes and gets every byte of its answer.
  size_t got = 0;
  char buf[65536];
  while (got < kLength) {
    const ssize_t n = ::recv(phone, buf, sizeof buf, 0);
    // A closed connection or ten seconds of silence ends the loop, and the comparison below then
    // reports the missing bytes.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  EXPECT_EQ(got, kLength);
  // The flood is closed only now, so it stayed open beside the stream until the last byte was
  // read.
  for (int fd : flood) ::close(fd);
  ::close(phone);
}

TEST(LanServerFailure, AnAcceptFailureEndsRunning) {
  CurrentTrack cell = std::make_shared<TrackCell>();
  LanNetwork network = loopback_network();
  // EBADF stands for a lasting failure: trying again on the same descriptor would not help, so the
  // server has to give up accepting.
  network.accept = [](int) {
    errno = EBADF;
    return -1;
  };
  auto started = start_lan_server(cell, network, lan_server_options());
  // The start itself succeeds; the failing accept shows only afterwards, through running().
  ASSERT_TRUE(started.ok()) << to_string(started.error());
  LanServer server = std::move(started).value();
  // Polls for at most about two seconds, 200 times 10 ms, because the server ends on its own some
  // time after the start has returned.
  for (int i = 0; i < 200 && server.running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(server.running());
  // The stop is still called on a server that has ended by itself, and has to return normally.
  stop_lan_server(server);
}

}  // namespace
}  // namespace corvale::lan
