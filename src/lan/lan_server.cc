#include "lan/lan_server.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "base/ascii.h"
#include "lan/listening_page.h"

namespace corvale::lan {

std::optional<NowPlaying> current_track(TrackCell& cell) {
  auto guard = cell.lock();
  if (guard.poisoned()) return std::nullopt;
  return *guard;
}

// ---- Address ----

namespace {

// 0: 192.168/16, 1: 10/8, 2: 172.16/12; none for any other address.
std::optional<int> private_class(const std::array<uint8_t, 4>& ip) {
  if (ip[0] == 192 && ip[1] == 168) return 0;
  if (ip[0] == 10) return 1;
  if (ip[0] == 172 && ip[1] >= 16 && ip[1] <= 31) return 2;
  return std::nullopt;
}

bool system_random(std::array<uint8_t, 16>& bytes) {
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

Result<std::vector<InterfaceAddress>, Error> system_interfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0)
    return Err{Error{std::string("getifaddrs: ") + std::strerror(errno)}};
  std::vector<InterfaceAddress> out;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr) continue;
    InterfaceAddress address;
    address.name = it->ifa_name ? it->ifa_name : "";
    address.family = it->ifa_addr->sa_family;
    if (address.family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
      std::memcpy(address.ipv4.data(), &in->sin_addr.s_addr, 4);  // network order
    } else if (address.family != AF_INET6) {
      continue;
    }
    out.push_back(std::move(address));
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace

std::function<Result<Ipv4, std::string>()> address_from_interfaces(InterfaceListing listing) {
  return [listing = std::move(listing)]() -> Result<Ipv4, std::string> {
    if (!listing) return Err{std::string("NO_LAN")};
    auto listed = listing();
    if (!listed.ok()) return Err{std::string("NO_LAN")};
    std::optional<Ipv4> ip = choose_lan_address(*listed);
    if (!ip) return Err{std::string("NO_LAN")};
    return *ip;
  };
}

LanNetwork system_lan_network() {
  return LanNetwork{address_from_interfaces(system_interfaces), system_random, {}};
}

std::optional<Ipv4> choose_lan_address(const std::vector<InterfaceAddress>& list) {
  std::optional<Ipv4> best;
  int best_class = 3;
  for (const InterfaceAddress& address : list) {
    if (address.family != AF_INET) continue;
    const std::optional<int> cls = private_class(address.ipv4);
    // Strictly better only: the first of a class stays.
    if (cls && *cls < best_class) {
      best = address.ipv4;
      best_class = *cls;
    }
  }
  return best;
}

std::string dotted(const Ipv4& ip) {
  return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
         std::to_string(ip[3]);
}

std::optional<std::string> make_lan_token(
    const std::function<bool(std::array<uint8_t, 16>&)>& random) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(64);
  for (int half = 0; half < 2; ++half) {
    std::array<uint8_t, 16> bytes{};
    if (!random || !random(bytes)) return std::nullopt;
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10
    for (uint8_t b : bytes) {
      token.push_back(kHex[b >> 4]);
      token.push_back(kHex[b & 0x0F]);
    }
  }
  return token;
}

// ---- Answers ----

std::string lan_json_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (u < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(u));
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::optional<std::string_view> lan_query_token(std::string_view query) {
  constexpr std::string_view kKey = "token=";
  while (true) {
    const size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    if (part.size() > kKey.size() && part.starts_with(kKey)) return part.substr(kKey.size());
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

bool lan_token_matches(std::string_view given, std::string_view token) {
  if (token.empty() || given.size() != token.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < token.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ token[i]);
  return diff == 0;
}

namespace {

// An unsigned decimal number with at most one leading "+", digits only,
// no larger than 2^64-1.
std::optional<uint64_t> read_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

namespace {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// One element of a byte range set: none when malformed; `satisfiable`
// false when it asks nothing of the file.
struct RangeSpec {
  LanRange range;
  bool satisfiable = false;
};

std::optional<RangeSpec> read_range_spec(std::string_view spec, uint64_t length) {
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view first = spec.substr(0, dash);
  const std::string_view second = spec.substr(dash + 1);
  if (!first.empty()) {
    const auto start = read_number(first);
    if (!start) return std::nullopt;
    std::optional<uint64_t> last;
    if (!second.empty()) {
      last = read_number(second);
      if (!last || *last < *start) return std::nullopt;
    }
    if (*start >= length) return RangeSpec{};
    return RangeSpec{LanRange{*start, last ? std::min(*last, length - 1) : length - 1}, true};
  }
  const auto count = read_number(second);
  if (!count) return std::nullopt;
  if (*count == 0 || length == 0) return RangeSpec{};
  return RangeSpec{LanRange{*count > length ? 0 : length - *count, length - 1}, true};
}

}  // namespace

LanRangeChoice parse_lan_range(std::string_view value, uint64_t length) {
  const size_t equals = value.find('=');
  if (equals == std::string_view::npos || !ascii_iequals(value.substr(0, equals), "bytes"))
    return {};
  std::string_view rest = value.substr(equals + 1);
  size_t elements = 0;
  size_t satisfiable = 0;
  LanRange chosen;
  while (true) {
    const size_t comma = rest.find(',');
    const std::string_view spec = trim_blanks(rest.substr(0, comma));
    if (!spec.empty()) {
      ++elements;
      const std::optional<RangeSpec> read = read_range_spec(spec, length);
      if (!read) return {LanRangeKind::refused, {}};
      if (read->satisfiable && satisfiable++ == 0) chosen = read->range;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (elements == 0 || satisfiable > 1) return {};
  if (satisfiable == 0) return {LanRangeKind::refused, {}};
  return {LanRangeKind::part, chosen};
}

bool lan_host_matches(const http::HttpRequestHead& request, std::string_view host) {
  const auto hosts = http::header_values(request, "Host");
  return hosts.size() == 1 && hosts.front() == host;
}

namespace {

struct SplitTarget {
  std::string_view path;
  std::string_view query;
};

SplitTarget split_target(std::string_view target) {
  const size_t question = target.find('?');
  return {target.substr(0, question),
          question == std::string_view::npos ? std::string_view() : target.substr(question + 1)};
}

bool is_api_path(std::string_view path) {
  return path == "/api/track" || path == "/api/subtitles" || path == "/api/audio";
}

}  // namespace

bool lan_request_has_token(const http::HttpRequestHead& request, std::string_view token) {
  const SplitTarget target = split_target(request.target);
  if (!is_api_path(target.path)) return false;
  const std::optional<std::string_view> given = lan_query_token(target.query);
  return given && lan_token_matches(*given, token);
}

namespace {

using http::HttpResponse;

HttpResponse json_response(std::string body) {
  HttpResponse response;
  response.status = 200;
  response.headers = {{"Content-Type", "application/json; charset=utf-8"},
                      {"Cache-Control", "no-store"}};
  response.body = std::move(body);
  return response;
}

std::string track_json(const std::optional<NowPlaying>& track) {
  if (!track) return "{\"ready\":false}";
  return "{\"ready\":true,\"gen\":" + std::to_string(track->gen) +
         ",\"title\":" + lan_json_escape(track->title) +
         ",\"durationMs\":" + std::to_string(track->duration_ms) +
         ",\"mime\":" + lan_json_escape(track->mime) + "}";
}

std::string subtitles_json(const std::optional<NowPlaying>& track) {
  std::string out = "{\"lines\":[";
  if (track) {
    bool first = true;
    for (const records::SubLine& line : track->lines) {
      if (!first) out += ',';
      first = false;
      out += "{\"startMs\":" + std::to_string(line.start_ms) +
             ",\"endMs\":" + std::to_string(line.end_ms) + ",\"jp\":" + lan_json_escape(line.jp) +
             ",\"translation\":" +
             (line.translation ? lan_json_escape(*line.translation) : std::string("null")) + "}";
    }
  }
  out += "]}";
  return out;
}

// Whether `path` lies inside `root` (both resolved), compared component by
// component.
bool lies_under(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return p != path.end();
}

// Opens the track's file for serving: no link followed at the last step, a
// regular file, and still under its root once every link above it is
// resolved. None answers 404.
std::optional<std::pair<UniqueFd, uint64_t>> open_track_file(const NowPlaying& track) {
  // O_NONBLOCK: a FIFO (or a device) at the path is refused by the fstat
  // below instead of holding this connection in the open.
  const int fd = ::open(track.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  UniqueFd file(fd);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  char resolved[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(file.get());
  const ssize_t n = ::readlink(link.c_str(), resolved, sizeof resolved - 1);
  if (n <= 0) return std::nullopt;
  if (track.root.empty() ||
      !lies_under(std::filesystem::path(std::string(resolved, static_cast<size_t>(n))), track.root))
    return std::nullopt;
  return std::make_pair(std::move(file), static_cast<uint64_t>(st.st_size));
}

HttpResponse audio_response(const http::HttpRequestHead& request,
                            const std::optional<NowPlaying>& track) {
  if (!track) return HttpResponse::empty(409);
  auto opened = open_track_file(*track);
  if (!opened) return HttpResponse::empty(404);
  auto [file, length] = std::move(*opened);
  const std::string* range_value = nullptr;
  bool conditional = false;
  for (const auto& [name, value] : request.headers) {
    if (ascii_iequals(name, "If-Range")) conditional = true;
    if (!range_value && ascii_iequals(name, "Range")) range_value = &value;
  }
  // The answers carry no validator (no ETag, no Last-Modified), so no
  // If-Range can match: the Range is ignored and the whole file sent.
  if (conditional) range_value = nullptr;
  auto shared = std::make_shared<const UniqueFd>(std::move(file));
  const LanRangeChoice choice =
      range_value ? parse_lan_range(*range_value, length) : LanRangeChoice{};
  if (choice.kind == LanRangeKind::whole) {
    HttpResponse response;
    response.status = 200;
    response.headers = {{"Content-Type", track->mime},
                        {"Accept-Ranges", "bytes"},
                        {"Cache-Control", "no-store"}};
    response.file = FileSlice{shared, 0, length};
    return response;
  }
  if (choice.kind == LanRangeKind::refused) {
    HttpResponse response = HttpResponse::empty(416);
    response.headers = {{"Content-Range", "bytes */" + std::to_string(length)}};
    return response;
  }
  // The server sends the slice from its own offset (sendfile's offset
  // argument), never from the file's position: no seek is needed.
  const LanRange* range = &choice.range;
  HttpResponse response;
  response.status = 206;
  response.headers = {{"Content-Type", track->mime},
                      {"Accept-Ranges", "bytes"},
                      {"Content-Range", "bytes " + std::to_string(range->start) + "-" +
                                            std::to_string(range->end) + "/" +
                                            std::to_string(length)},
                      {"Cache-Control", "no-store"}};
  response.file = FileSlice{shared, range->start, range->end - range->start + 1};
  return response;
}

}  // namespace

namespace {

// The record without its lines, which the track and audio answers do not
// need: the lock is held for a copy of a few fields only.
std::optional<NowPlaying> current_track_head(TrackCell& cell) {
  auto guard = cell.lock();
  if (guard.poisoned() || !*guard) return std::nullopt;
  const NowPlaying& now = **guard;
  NowPlaying head;
  head.title = now.title;
  head.duration_ms = now.duration_ms;
  head.path = now.path;
  head.root = now.root;
  head.mime = now.mime;
  head.gen = now.gen;
  return head;
}

// The subtitles body of the current track, from the cache when it holds the
// current gen; else built (outside every lock) from one copy of the lines
// and kept for the requests that follow.
std::shared_ptr<const std::string> cached_subtitles(TrackCell& cell, LanAnswerCache& cache) {
  std::optional<NowPlaying> track;
  uint64_t gen = 0;
  {
    auto guard = cell.lock();
    if (!guard.poisoned() && *guard) gen = (*guard)->gen;
    if (gen != 0) {
      auto cached = cache.subtitles.lock();
      if (!cached.poisoned() && cached->second && cached->first == gen) return cached->second;
    }
    if (!guard.poisoned()) track = *guard;
  }
  auto body = std::make_shared<const std::string>(subtitles_json(track));
  if (gen != 0) {
    auto cached = cache.subtitles.lock();
    if (!cached.poisoned()) *cached = {gen, body};
  }
  return body;
}

}  // namespace

http::HttpResponse serve_lan_request(const http::HttpRequestHead& request, std::string_view token,
                                     TrackCell& cell, LanAnswerCache* cache) {
  const auto [path, query] = split_target(request.target);

  if ((path == "/" || path == "/index.html") && request.method != "GET" &&
      request.method != "HEAD") {
    HttpResponse response = HttpResponse::empty(405);
    response.headers = {{"Allow", "GET, HEAD"}};
    return response;
  }
  if (path == "/" || path == "/index.html") {
    HttpResponse response;
    response.status = 200;
    response.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
    response.body = std::string(listening_page());
    return response;
  }
  if (!is_api_path(path)) return HttpResponse::empty(404);
  const std::optional<std::string_view> given = lan_query_token(query);
  if (!given || !lan_token_matches(*given, token)) return HttpResponse::empty(403);
  if (request.method != "GET" && request.method != "HEAD") {
    HttpResponse response = HttpResponse::empty(405);
    response.headers = {{"Allow", "GET, HEAD"}};
    return response;
  }

  // The record is copied and the lock released before any file or network
  // work.
  if (path == "/api/subtitles") {
    if (!cache) return json_response(subtitles_json(current_track(cell)));
    HttpResponse response = json_response({});
    response.shared_body = cached_subtitles(cell, *cache);
    return response;
  }
  const std::optional<NowPlaying> track = current_track_head(cell);
  if (path == "/api/track") return json_response(track_json(track));
  return audio_response(request, track);
}

// ---- The running server ----

http::HttpServerOptions lan_server_options() {
  http::HttpServerOptions options;
  options.max_connections = 16;
  options.max_untrusted = 32;
  options.max_head = 8192;
  options.head_timeout = std::chrono::milliseconds(5000);
  options.idle_timeout = std::chrono::milliseconds(15000);
  options.untrusted_head_timeout = std::chrono::milliseconds(2000);
  options.untrusted_idle_timeout = std::chrono::milliseconds(5000);
  // Only the untrusted are displaced by newcomers; a phone that pauses its
  // player keeps its audio answer open this long.
  options.send_timeout = std::chrono::minutes(30);
  options.server_name = "corvale";
  options.thread_name = "lan-player";
  return options;
}

std::string_view to_string(LanStartError error) {
  switch (error) {
    case LanStartError::NoLan: return "NO_LAN";
    case LanStartError::BindFailed: return "BIND_FAILED";
  }
  return "BIND_FAILED";
}

Result<LanServer, LanStartError> start_lan_server(CurrentTrack cell, const LanNetwork& network,
                                                  http::HttpServerOptions options) {
  if (!network.address) return Err{LanStartError::NoLan};
  auto chosen = network.address();
  if (!chosen.ok()) return Err{LanStartError::NoLan};
  const std::optional<Ipv4> ip = *chosen;
  std::optional<std::string> token = make_lan_token(network.random);
  if (!token) return Err{LanStartError::BindFailed};

  options.bind_address = dotted(*ip);
  if (network.accept) options.accept = network.accept;
  // The port is known only once the socket is bound: the trust test reads it
  // from a cell filled in below, before any service is installed (until
  // then every request is answered 503 and nothing is trusted).
  auto announced = std::make_shared<PoisonMutex<std::string>>();
  options.trusts = [announced, token = *token](const http::HttpRequestHead& request) {
    std::string host;
    {
      auto guard = announced->lock();
      if (guard.poisoned()) return false;
      host = *guard;
    }
    return !host.empty() && lan_host_matches(request, host) && lan_request_has_token(request, token);
  };
  auto started = http::HttpServer::start(std::move(options));
  if (!started.ok()) return Err{LanStartError::BindFailed};
  LanServer server;
  server.server = std::move(started).value();
  server.info.ip = dotted(*ip);
  server.info.port = server.server->port();
  server.info.token = *token;
  server.info.url = "http://" + server.info.ip + ":" + std::to_string(server.info.port) + "/#" +
                    server.info.token;
  const std::string host = server.info.ip + ":" + std::to_string(server.info.port);
  *announced->lock() = host;
  auto cache = std::make_shared<LanAnswerCache>();
  server.server->set_service([cell = std::move(cell), token = std::move(*token), host, cache](
                                 http::HttpRequestHead request, http::HttpRespond respond) {
    if (!lan_host_matches(request, host)) {
      respond(HttpResponse::empty(403));
      return;
    }
    respond(serve_lan_request(request, token, *cell, cache.get()));
  });
  return server;
}

void stop_lan_server(LanServer& server) {
  if (server.server) server.server->stop();
}

}  // namespace corvale::lan
