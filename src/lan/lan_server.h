// The LAN server: a small HTTP server on the machine's private IPv4 address
// that lets a phone on the same network play the desktop's current track
// and read its subtitle lines.
//
// It serves the listening page to anyone, and behind a 64-digit random
// token (which travels in the address's fragment, never in the page
// request) three routes: the track's description, its lines and its audio
// bytes, whole or one byte range.
//
//   CurrentTrack cell = std::make_shared<TrackCell>();
//   LanServer server = TRY(start_lan_server(cell, system_lan_network()));  // LanStartError
//   server.info.url;   // "http://192.168.1.20:41234/#<token>"
//   stop_lan_server(server);
//
// Connections are served on the shared HTTP server (http/http_server.h),
// which answers 403 to a request whose Host is not the announced address
// and port. A connection is trusted once it has presented the token: at
// most 16 trusted ones, apart from at most 32 that have not, which get 2 s
// for a head and 5 s between requests and displace only each other, so
// that no flood of connections without the token pushes a phone out.
// Request heads are at most 8 KiB; a trusted reader may pause an audio
// answer for up to 30 minutes. Stalled readers hold up neither the other
// requests nor the stop, which shuts every socket down.
#pragma once  // Map: docs/architecture.md#lan

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/poison_mutex.h"
#include "base/result.h"
#include "http/http_head.h"
#include "http/http_response.h"
#include "http/http_server.h"
#include "records/lan_records.h"

namespace corvale::lan {

// The current track as the server sees it.
struct NowPlaying {
  std::string title;
  uint64_t duration_ms = 0;
  std::vector<records::SubLine> lines;
  std::filesystem::path path;  // the resolved file
  std::filesystem::path root;  // the resolved library root the file must lie under
  std::string mime;
  uint64_t gen = 0;
  friend bool operator==(const NowPlaying&, const NowPlaying&) = default;
};

using TrackCell = PoisonMutex<std::optional<NowPlaying>>;
// Shared by the LAN state and the running server.
using CurrentTrack = std::shared_ptr<TrackCell>;

// A copy of the cell's record; none when it is empty or its lock poisoned.
std::optional<NowPlaying> current_track(TrackCell& cell);

// ---- Address ----

// One address of a network interface, as the system lists it.
struct InterfaceAddress {
  std::string name;
  int family = 0;              // AF_INET or AF_INET6
  std::array<uint8_t, 4> ipv4{};  // for AF_INET
};

using InterfaceListing = std::function<Result<std::vector<InterfaceAddress>, Error>()>;
using Ipv4 = std::array<uint8_t, 4>;

// What the server needs of the machine: the address to listen on and the
// random source of tokens. Tests hand in their own (a loopback address).
struct LanNetwork {
  // The address, or "NO_LAN".
  std::function<Result<Ipv4, std::string>()> address;
  // Fills 16 bytes from a cryptographic source; false when it failed.
  std::function<bool(std::array<uint8_t, 16>&)> random;
  // Stands in for the HTTP server's accept (tests make it fail); empty: the
  // system's.
  std::function<int(int)> accept;
};

// The address step over an interface listing: choose_lan_address of what
// it lists; "NO_LAN" when the listing fails or holds no private address.
std::function<Result<Ipv4, std::string>()> address_from_interfaces(InterfaceListing listing);

// The address from getifaddrs; getrandom.
LanNetwork system_lan_network();

// The address to listen on: the private IPv4 addresses in listing order
// (loopback and IPv6 skipped), 192.168/16 before 10/8 before 172.16/12,
// listing order within a class; the first. None when there is none.
std::optional<Ipv4> choose_lan_address(const std::vector<InterfaceAddress>& list);

std::string dotted(const Ipv4& ip);

// Two random version-4 UUIDs as 64 lower-case hex digits; none when the
// random source failed.
std::optional<std::string> make_lan_token(const std::function<bool(std::array<uint8_t, 16>&)>& random);

// ---- Answers ----

// A JSON string literal, quotes included: \" \\ \t \n \r, other code points
// below U+0020 as \u00xx; everything else (the slash, U+007F, non-ASCII)
// as it is.
std::string lan_json_escape(std::string_view text);

// The raw value of the first query part that begins with "token=" and is
// longer than that; none when no part does.
std::optional<std::string_view> lan_query_token(std::string_view query);

// Whether `given` equals `token`, byte for byte over the whole length
// whatever the first difference; an empty server token admits nothing.
bool lan_token_matches(std::string_view given, std::string_view token);

// What a Range value asks of a file of `length` bytes, read by the HTTP
// rules: the unit is "bytes" in any case, the set a comma-separated list
// whose empty elements and blanks around elements are passed over, each
// element "first-last", "first-" or "-suffix" with numbers of digits after
// at most one leading "+".
//   - `whole` (the value is ignored, 200): another unit, no "=", or a set
//     with no element; also two or more satisfiable ranges, since one range
//     is all that is served;
//   - `part` (206): exactly one element is satisfiable, and it is `range`;
//   - `refused` (416): an element is malformed, or none is satisfiable (an
//     empty file satisfies none).
struct LanRange {
  uint64_t start = 0;
  uint64_t end = 0;  // inclusive
  friend bool operator==(const LanRange&, const LanRange&) = default;
};
enum class LanRangeKind { whole, part, refused };
struct LanRangeChoice {
  LanRangeKind kind = LanRangeKind::whole;
  LanRange range;
  friend bool operator==(const LanRangeChoice&, const LanRangeChoice&) = default;
};
LanRangeChoice parse_lan_range(std::string_view value, uint64_t length);

// Whether the request has exactly one Host header and it is `host` (the
// announced "<ip>:<port>"), byte for byte: a page of another site that has
// its own name resolve to this address still sends its own name.
bool lan_host_matches(const http::HttpRequestHead& request, std::string_view host);

// Whether the request presents the server's token on one of the API
// routes: such a connection is trusted by the server from then on.
bool lan_request_has_token(const http::HttpRequestHead& request, std::string_view token);

// The subtitles answer of the current revision of the track, built once for
// each gen and shared by every request until the track changes.
struct LanAnswerCache {
  PoisonMutex<std::pair<uint64_t, std::shared_ptr<const std::string>>> subtitles;
};

// The answer to one request: the page at "/" and "/index.html"; behind the
// token "/api/track", "/api/subtitles" and "/api/audio"; 404 for any other
// path. The path is the target up to its first "?", compared byte for
// byte; a method other than GET and HEAD on the page or (with the token)
// an API route is answered 405 with "Allow: GET, HEAD". A Range with an
// If-Range is ignored (the whole file, 200): the answers carry no
// validator it could match. The audio file is opened without
// following a link and without blocking, must be a regular file (a FIFO or
// a device is refused before anything waits on it), and must still lie
// under its root (404 otherwise). With a cache, the subtitles answer comes
// from it.
http::HttpResponse serve_lan_request(const http::HttpRequestHead& request, std::string_view token,
                                     TrackCell& cell, LanAnswerCache* cache = nullptr);

// ---- The running server ----

struct LanServer {
  records::LanInfo info;
  std::unique_ptr<http::HttpServer> server;
  // False once the server has stopped taking connections on its own (an
  // error of the listening socket).
  bool running() const { return server && server->accepting(); }
};

// Why the server did not start: the address step found no LAN address
// (NoLan), or listening, starting the thread or the random source failed
// (BindFailed).
enum class LanStartError : uint8_t { NoLan, BindFailed };
// The failure's code: "NO_LAN", "BIND_FAILED".
std::string_view to_string(LanStartError error);

// Takes the network's address, listens there on a port the system picks,
// and serves the cell.
Result<LanServer, LanStartError> start_lan_server(CurrentTrack cell, const LanNetwork& network,
                                                http::HttpServerOptions options = {});

// Closes every socket and waits for the server's threads, which end at
// once.
void stop_lan_server(LanServer& server);

// The limits the LAN server runs with (the options' addresses are chosen
// by start_lan_server).
http::HttpServerOptions lan_server_options();

}  // namespace corvale::lan
