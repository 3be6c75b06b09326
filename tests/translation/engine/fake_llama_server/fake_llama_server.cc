// A scripted stand-in for the language-model server, for the faults the real
// one cannot be made to show. Tests install it into a temporary folder under
// the name "llama-server" and describe its behaviour in a scenario file
// named by FAKE_LLAMA_SCENARIO: one "key=value" a line, values with the
// escapes \r \n \t \\ and \xHH.
//
//   log=PATH          appends "ARGV" and the arguments (tab-separated) for
//                     every start, and "BODY" and the body of every request
//   device=LINE       a line printed by --list-devices (repeatable)
//   load_ms=N         sleeps N ms before listening
//   exit_codes=A B..  the Nth start exits with the Nth code while loading
//                     ("-" lets that start run); counted in PATH.count
//   load_signal=N     raises signal N while loading
//   ignore_signals=1  ignores SIGTERM, SIGINT and SIGHUP
//   health_503_ms=N   "/health" answers 503 for N ms after listening, then
//                     200; -1: always 503
//   response=BYTES    the whole raw answer to any other request
//   pad=N             N more "x" bytes after the response
//   delay_ms=N        waits N ms before answering any other request
//   echo=1            answers {"content":<the request's prompt>}
//   fail_marker=TEXT  a request whose body holds TEXT gets a 503 naming it
//
// Without a response, other requests get 200 with {"content":"stand-in"}.
// Each completion request also logs "ACTIVE" and how many were being served
// at once when it arrived.
// Every answer is followed by closing the connection. --port and --host
// come from the argument list; the process serves until it is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::map<std::string, std::vector<std::string>> g_scenario;
std::mutex g_log_mu;
std::chrono::steady_clock::time_point g_listen_at;
std::atomic<int> g_active{0};

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out.push_back(s[i]);
      continue;
    }
    const char c = s[++i];
    if (c == 'r') out.push_back('\r');
    else if (c == 'n') out.push_back('\n');
    else if (c == 't') out.push_back('\t');
    else if (c == 'x' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else out.push_back(c);
  }
  return out;
}

std::string get(const std::string& key, const std::string& fallback = "") {
  auto it = g_scenario.find(key);
  return it == g_scenario.end() || it->second.empty() ? fallback : it->second.back();
}

long get_num(const std::string& key, long fallback) {
  const std::string v = get(key);
  return v.empty() ? fallback : std::stol(v);
}

void log_line(const std::string& tag, const std::vector<std::string>& parts) {
  const std::string path = get("log");
  if (path.empty()) return;
  std::lock_guard lock(g_log_mu);
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << tag;
  for (const auto& p : parts) out << '\t' << p;
  out << '\n';
}

void send_all(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

std::string simple(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void serve(int fd) {
  std::string in;
  char buf[65536];
  size_t head_end = std::string::npos;
  while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) { ::close(fd); return; }
    in.append(buf, static_cast<size_t>(n));
  }
  std::string head = in.substr(0, head_end);
  size_t length = 0;
  std::string lower = head;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (auto p = lower.find("content-length:"); p != std::string::npos)
    length = std::stoul(lower.substr(p + 15));
  while (in.size() < head_end + 4 + length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  const std::string body = in.substr(head_end + 4);
  const std::string path = head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) -
                                                            head.find(' ') - 1);
  if (path == "/health") {
    const long ms = get_num("health_503_ms", 0);
    const auto since = std::chrono::steady_clock::now() - g_listen_at;
    const bool busy = ms < 0 || since < std::chrono::milliseconds(ms);
    send_all(fd, busy ? simple(503, "{\"error\":{\"code\":503,\"message\":\"Loading model\"}}")
                      : simple(200, "{\"status\":\"ok\"}"));
  } else {
    const int active = ++g_active;
    log_line("BODY", {body});
    log_line("ACTIVE", {std::to_string(active)});
    std::this_thread::sleep_for(std::chrono::milliseconds(get_num("delay_ms", 0)));
    std::string answer = g_scenario.count("response") ? unescape(get("response"))
                                                      : simple(200, "{\"content\":\"stand-in\"}");
    const std::string marker = get("fail_marker");
    if (!marker.empty() && body.find(marker) != std::string::npos) {
      answer = simple(503, "failed " + marker);
    } else if (get("echo") == "1") {
      // The prompt's JSON string, copied as it was sent.
      const size_t at = body.find("\"prompt\":");
      size_t end = at + 9;
      if (at != std::string::npos && end < body.size() && body[end] == '"') {
        for (++end; end < body.size() && body[end] != '"'; ++end)
          if (body[end] == '\\') ++end;
        answer = simple(200, "{\"content\":" + body.substr(at + 9, end + 1 - (at + 9)) + "}");
      }
    }
    --g_active;
    answer.append(static_cast<size_t>(get_num("pad", 0)), 'x');
    send_all(fd, answer);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = std::getenv("FAKE_LLAMA_SCENARIO")) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) g_scenario[line.substr(0, eq)].push_back(line.substr(eq + 1));
    }
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  log_line("ARGV", args);
  if (args.size() == 1 && args[0] == "--list-devices") {
    std::printf("Available devices:\n");
    for (const auto& d : g_scenario["device"]) std::printf("%s\n", unescape(d).c_str());
    return 0;
  }
  if (get("ignore_signals") == "1") {
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
  }
  // The Nth start of this scenario.
  int start_index = 0;
  if (const std::string log = get("log"); !log.empty()) {
    const std::string counter = log + ".count";
    std::ifstream c(counter);
    c >> start_index;
    c.close();
    std::ofstream(counter, std::ios::trunc) << start_index + 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(get_num("load_ms", 0)));
  {
    std::istringstream codes(get("exit_codes"));
    std::string code;
    for (int i = 0; codes >> code; ++i)
      if (i == start_index && code != "-") return std::stoi(code);
  }
  if (long sig = get_num("load_signal", 0); sig > 0) {
    ::signal(static_cast<int>(sig), SIG_DFL);
    ::raise(static_cast<int>(sig));
  }
  int port = 0;
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--port") port = std::stoi(args[i + 1]);
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 64) != 0) {
    std::perror("listen");
    return 1;
  }
  g_listen_at = std::chrono::steady_clock::now();
  for (;;) {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread(serve, fd).detach();
  }
}
