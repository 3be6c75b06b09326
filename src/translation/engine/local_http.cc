/*
 * Performs one HTTP/1.1 exchange over a fresh loopback connection and turns the bytes that come
 * back into a status and a body. local_server_request connects, writes head and body through
 * send_all, gathers the reply in its own buffer, then splits head from body and passes a chunked
 * body to decode_chunked_body. Calls share no state: the socket belongs to the call and is
 * released before parsing starts.
 */
#include "translation/engine/local_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/ascii.h"
#include "base/child_process.h"
#include "base/utf8.h"

namespace corvale::translation {
namespace {

// Reads errno, so it has to be called straight after the failing system call, before anything else
// can overwrite it.
Error system_error(const char* what) {
  return Error{std::string(what) + ": " + std::strerror(errno)};
}

// Sends all of `data` on the socket `fd`, resuming after partial sends and
// EINTR; a peer that has gone fails the send instead of raising SIGPIPE.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A decimal number that fits 16 bits, nothing else.
bool parse_status(std::string_view s, uint16_t& out) {
  if (s.empty()) return false;
  if (s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    // Tested after each digit, so v is at most 65535 before the next multiplication and cannot
    // wrap 32 bits.
    if (v > 0xFFFF) return false;
  }
  out = static_cast<uint16_t>(v);
  return true;
}

bool parse_chunk_size(std::string_view s, uint64_t& out) {
  if (s.empty() || s == "+" || s == "-") return false;
  if (s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    // A value above this bound would lose its top bits in the shift. Leading zeros cost nothing,
    // so the limit is on the value and not on the digit count. For "1A", v goes 1, then 16 + 10 =
    // 26.
    if (v > (UINT64_MAX >> 4)) return false;
    v = (v << 4) | d;
  }
  out = v;
  return true;
}

}  // namespace

Result<std::string, Error> decode_chunked_body(std::string_view bytes) {
  const Error bad{"malformed chunked body"};
  std::string out;
  std::string_view rest = bytes;
  for (;;) {
    if (rest.size() < 2) return Err{bad};
    const size_t eol = rest.find("\r\n");
    if (eol == std::string_view::npos) return Err{bad};
    std::string_view line = rest.substr(0, eol);
    if (!is_well_formed_utf8(line)) return Err{bad};
    // Without a ";" find gives npos and substr keeps the whole line. "1A;x=1" is reduced to "1A".
    line = trim_ascii_space(line.substr(0, line.find(';')));
    uint64_t size = 0;
    if (!parse_chunk_size(line, size)) return Err{bad};
    // Returns at the zero size line itself, so nothing after it has to be present.
    if (size == 0) return out;
    rest.remove_prefix(eol + 2);
    if (rest.size() < size) return Err{bad};
    out.append(rest.substr(0, size));
    // Subtracting cannot wrap, because size was just found to be no larger than rest, whereas size
    // + 2 could overflow for a huge size. For "5\r\nhello\r\n0\r\n", 3 bytes go with the size
    // line, 5 are copied, 7 are dropped, and "0\r\n" is left for the next round.
    if (rest.size() - size < 2) return Err{bad};
    rest.remove_prefix(size + 2);
  }
}

Result<LocalReply, Error> local_server_request(uint16_t port, std::string_view method,
                                               std::string_view path, std::string_view body,
                                               uint32_t timeout_seconds,
                                               std::string_view api_key) {
  UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock.valid()) return Err{system_error("socket")};
  // Set before connect because on Linux the send time-out bounds connect as well. Each limit
  // covers a single blocking call, not the whole exchange.
  if (timeout_seconds > 0) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout_seconds);
    ::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(sock.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc;
  do {
    rc = ::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return Err{system_error("connect")};

  std::string head;
  head.reserve(160 + path.size() + api_key.size());
  head.append(method).append(" ").append(path).append(" HTTP/1.1\r\n");
  head.append("Host: 127.0.0.1\r\n");
  head.append("Content-Type: application/json\r\n");
  head.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  if (!api_key.empty()) head.append("Authorization: Bearer ").append(api_key).append("\r\n");
  head.append("Connection: close\r\n\r\n");
  if (!send_all(sock.get(), head) || !send_all(sock.get(), body)) return Err{system_error("send")};

  std::string raw;
  raw.resize(kLocalResponseLimit);
  size_t have = 0;
  // Ends when the peer closes or the buffer is full. A receive time-out shows up as an error, and
  // the bytes gathered so far are then dropped.
  while (have < kLocalResponseLimit) {
    const ssize_t n = ::recv(sock.get(), raw.data() + have, kLocalResponseLimit - have, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{system_error("recv")};
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  raw.resize(have);
  sock.reset();

  const size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return Err{Error{"malformed HTTP response"}};
  // This copy serves only for searching: replacing malformed UTF-8 can change its length, so the
  // offset `end` is applied to raw and never to lower_head.
  const std::string lower_head = ascii_lower(utf8_lossy(std::string_view(raw).substr(0, end)));
  // The second white-space separated piece of the head is the status.
  std::string_view h = lower_head;
  // "http/1.1 200 ok" yields "http/1.1" and "200". A head with fewer pieces leaves the second one
  // empty, which parse_status refuses.
  std::string_view pieces[2];
  for (auto& piece : pieces) {
    while (!h.empty() && is_ascii_space(h.front())) h.remove_prefix(1);
    size_t n = 0;
    while (n < h.size() && !is_ascii_space(h[n])) ++n;
    piece = h.substr(0, n);
    h.remove_prefix(n);
  }
  LocalReply reply;
  if (!parse_status(pieces[1], reply.status)) return Err{Error{"malformed HTTP status"}};
  std::string_view rest = std::string_view(raw).substr(end + 4);
  if (lower_head.find("transfer-encoding: chunked") != std::string::npos) {
    reply.body = TRY(decode_chunked_body(rest));
  } else {
    reply.body.assign(rest);
  }
  return reply;
}

}  // namespace corvale::translation
