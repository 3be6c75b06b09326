// A stand-in worker process for the supervision tests. It speaks the worker
// frame protocol on its standard streams and follows a script, one step a
// line, taken from the file named by `--script FILE` or by the environment
// variable CORVALE_FAKE_WORKER_SCRIPT (so that a supervisor can start it
// with the fixed worker arguments, which it ignores).
//
// Steps ('#' starts a comment line):
//   read                 read one request; end of input exits 0, Shutdown
//                        exits 0 unless ignore-shutdown was given
//   expect NAME          read one request; exit 3 unless it is variant NAME
//   expect NAME TEXT     the same, and exit 3 unless the body contains TEXT
//   send JSON            write one frame holding JSON
//   send-pieces N MS JSON  the same frame in N pieces, MS ms apart
//   cut N JSON           a header announcing all of JSON, then N bytes of it
//   bad-header           a header announcing a body of 0 bytes
//   header N             a header announcing a body of N bytes, and no body
//   sleep MS             wait MS milliseconds
//   no-input MS          exit 3 when anything arrives on standard input
//                        within MS milliseconds (a request sent too early)
//   stderr N             write N bytes to standard error, in lines of 64
//   wait-token DIR       wait until a file in DIR can be removed by this
//                        process (one file lets exactly one worker go on)
//   hang                 wait forever
//   close-stdout         close standard output
//   exit CODE            exit with CODE
//   ignore-shutdown      from now on Shutdown does not end the process
//   grandchild           start a process (in the same group) that waits forever
//   report               write {"Report":{"pid":…,"pgid":…,"nice":…,
//                        "fds":[…],"args":[…],"grandchild":…}}; fds are
//                        the descriptors open when the process started
//   serve                answer requests by default rules until input ends
//                        or Shutdown: Ping → "Pong"; media Configure →
//                        Ready with the configuration's digest; Ocr →
//                        OcrDone without lines; translation Configure →
//                        Ready with its revision and threads, no GPU;
//                        Translate → Translated with "<target>:<line>" for
//                        each line; anything else → Failed
//   repeat               run the script again from its first step
// JSON texts may hold placeholders, replaced from the last request read:
// $task_id, $index, $digest (the request's config_digest), $config_digest
// (media_config_identity of the last media Configure) and $revision (the
// pack revision of the last translation Configure).
// Every request read is appended, one body a line, to the file named by
// CORVALE_FAKE_WORKER_LOG when that variable is set. Every start appends
// {"pid":…,"nice":…,"args":[…]} as one line to the file named by
// CORVALE_FAKE_WORKER_STARTS when that variable is set.
// The end of the script exits 0.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/value.h"
#include "worker/protocol/frame.h"
#include "worker/protocol/media_config_identity.h"
#include "worker/protocol/media_request.h"
#include "worker/protocol/pipe_end.h"

namespace corvale::worker {
namespace {

struct State {
  std::vector<std::string> args;
  std::vector<std::string> steps;
  bool ignore_shutdown = false;
  pid_t grandchild = 0;
  std::string variant;  // of the last request
  std::string task_id = "0";
  std::string index = "0";
  std::string digest;
  std::string config_digest;
  std::string revision;  // of the last translation Configure
  std::string translation_reply;  // the default reply to the last translation request
  std::vector<int> inherited_fds;  // open when the process started
  std::string last_body;           // of the last request
  std::string log_path;            // CORVALE_FAKE_WORKER_LOG
};

std::vector<int> open_fds() {
  std::vector<int> fds;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      const int fd = std::atoi(e->d_name);
      if (fd != own) fds.push_back(fd);
    }
    ::closedir(dir);
  }
  std::sort(fds.begin(), fds.end());
  return fds;
}

[[noreturn]] void finish(int code) {
  std::fflush(stderr);
  std::_Exit(code);
}

void replace_all(std::string& text, std::string_view key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
}

std::string fill(const State& s, std::string text) {
  // Longest names first: $config_digest holds $digest.
  replace_all(text, "$config_digest", s.config_digest);
  replace_all(text, "$task_id", s.task_id);
  replace_all(text, "$index", s.index);
  replace_all(text, "$digest", s.digest);
  replace_all(text, "$revision", s.revision);
  return text;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) finish(4);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string header_for(size_t size) {
  std::string h(4, '\0');
  for (int i = 0; i < 4; ++i) h[i] = static_cast<char>((size >> (8 * (3 - i))) & 0xff);
  return h;
}

std::string number_text(const json::Value* v) {
  if (v == nullptr) return "0";
  int64_t i = 0;
  uint64_t u = 0;
  if (v->get_i64(i)) return std::to_string(i);
  if (v->get_u64(u)) return std::to_string(u);
  return "0";
}

// Notes the request's variant and fields.
void note_request(State& s, const std::string& body) {
  s.variant.clear();
  s.translation_reply.clear();
  auto value = json::parse(body);
  if (!value.ok()) return;
  if (const std::string* name = value->as_string()) {
    s.variant = *name;
    return;
  }
  const auto* object = value->as_object();
  if (object == nullptr || object->size() != 1) return;
  s.variant = object->front().first;
  const json::Value& fields = object->front().second;
  if (const json::Value* t = fields.find("task_id")) s.task_id = number_text(t);
  if (const json::Value* i = fields.find("index")) s.index = number_text(i);
  if (const json::Value* d = fields.find("config_digest"); d && d->as_string())
    s.digest = *d->as_string();
  if (s.variant == "Configure" && fields.find("spec") != nullptr) {
    const json::Value* revision = fields.find("spec")->find("revision");
    if (revision != nullptr && revision->as_string()) s.revision = *revision->as_string();
    json::Writer w;
    w.begin_object();
    w.key("Ready");
    w.begin_object();
    w.key("revision");
    w.write_string(s.revision);
    w.key("threads");
    w.write_i64(std::atoll(number_text(fields.find("threads")).c_str()));
    w.key("gpu");
    w.write_bool(false);
    w.end_object();
    w.end_object();
    s.translation_reply = w.take();
    return;
  }
  if (s.variant == "Translate") {
    const json::Value* target = fields.find("target");
    const std::string prefix =
        (target != nullptr && target->as_string() ? *target->as_string() : "") + ":";
    json::Writer w;
    w.begin_object();
    w.key("Translated");
    w.begin_object();
    w.key("lines");
    w.begin_array();
    if (const json::Value* lines = fields.find("lines"); lines && lines->as_array())
      for (const json::Value& line : *lines->as_array())
        w.write_string(prefix + (line.as_string() ? *line.as_string() : ""));
    w.end_array();
    w.key("elapsed_ms");
    w.write_i64(1);
    w.end_object();
    w.end_object();
    s.translation_reply = w.take();
    return;
  }
  if (s.variant == "Configure") {
    auto request = parse_media_request_body(body);
    if (request.ok()) {
      if (const auto* configure = std::get_if<media_request::Configure>(&*request)) {
        auto digest = media_config_identity(configure->config);
        if (digest.ok()) s.config_digest = *digest;
      }
    }
  }
}

std::string report(const State& s) {
  json::Writer w;
  w.begin_object();
  w.key("Report");
  w.begin_object();
  w.key("pid");
  w.write_i64(::getpid());
  w.key("pgid");
  w.write_i64(::getpgid(0));
  w.key("nice");
  errno = 0;
  w.write_i64(::getpriority(PRIO_PROCESS, 0));
  w.key("fds");
  w.begin_array();
  for (int fd : s.inherited_fds) w.write_i64(fd);
  w.end_array();
  w.key("args");
  w.begin_array();
  for (const std::string& a : s.args) w.write_string(a);
  w.end_array();
  w.key("grandchild");
  w.write_i64(s.grandchild);
  w.end_object();
  w.end_object();
  return w.take();
}

std::string default_reply(const State& s) {
  if (s.variant == "Ping") return "\"Pong\"";
  if (!s.translation_reply.empty()) return s.translation_reply;
  if (s.variant == "Configure")
    return fill(s,
                "{\"Ready\":{\"processor\":{\"id\":\"ocr:$config_digest\",\"engine\":\"onnx\","
                "\"model_name\":\"fake\",\"model_revision\":\"r1\",\"artifact_sha256\":null,"
                "\"license_spdx\":\"MIT\",\"config_digest\":\"$config_digest\",\"provider\":"
                "\"cpu\",\"precision\":\"f32\",\"manifest_json\":\"{}\"}}}");
  if (s.variant == "Ocr")
    return fill(s, "{\"OcrDone\":{\"task_id\":$task_id,\"lines\":[],\"elapsed_ms\":1}}");
  return "{\"Failed\":{\"code\":\"fake\",\"message\":\"no rule for " + s.variant + "\"}}";
}

asio::awaitable<void> run(State& s, PipeStream& in, PipeStream& out) {
  // Reads one request; ends the process at the end of input or Shutdown.
  auto read = [&]() -> asio::awaitable<void> {
    auto body = co_await read_frame_body(in);
    if (!body.ok()) finish(5);
    if (!*body) finish(0);
    note_request(s, **body);
    s.last_body = **body;
    if (!s.log_path.empty()) {
      if (FILE* log = std::fopen(s.log_path.c_str(), "a")) {
        std::fprintf(log, "%s\n", s.last_body.c_str());
        std::fclose(log);
      }
    }
    if (s.variant == "Shutdown" && !s.ignore_shutdown) finish(0);
  };
  auto send = [&](std::string body) -> asio::awaitable<void> {
    auto sent = co_await write_frame_body(out, std::move(body));
    if (!sent.ok()) finish(4);
  };
  for (size_t i = 0; i < s.steps.size(); ++i) {
    std::istringstream line(s.steps[i]);
    std::string op;
    line >> op;
    std::string rest;
    std::getline(line >> std::ws, rest);
    if (op.empty() || op[0] == '#') continue;
    if (op == "read") {
      co_await read();
    } else if (op == "expect") {
      co_await read();
      const size_t space = rest.find(' ');
      const std::string name = rest.substr(0, space);
      if (s.variant != name) finish(3);
      if (space != std::string::npos && s.last_body.find(rest.substr(space + 1)) == std::string::npos)
        finish(3);
    } else if (op == "send") {
      co_await send(fill(s, rest));
    } else if (op == "send-pieces" || op == "cut") {
      std::istringstream parts(rest);
      size_t n = 0;
      int ms = 0;
      parts >> n;
      if (op == "send-pieces") parts >> ms;
      std::string json;
      std::getline(parts >> std::ws, json);
      json = fill(s, json);
      if (op == "cut") {
        write_all(1, header_for(json.size()) + json.substr(0, n));
        continue;
      }
      const std::string frame = header_for(json.size()) + json;
      const size_t piece = (frame.size() + n - 1) / (n == 0 ? 1 : n);
      for (size_t at = 0; at < frame.size(); at += piece) {
        if (at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        write_all(1, std::string_view(frame).substr(at, piece));
      }
    } else if (op == "bad-header") {
      write_all(1, header_for(0));
    } else if (op == "header") {
      write_all(1, header_for(std::strtoull(rest.c_str(), nullptr, 10)));
    } else if (op == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(rest.c_str())));
    } else if (op == "no-input") {
      pollfd p{0, POLLIN, 0};
      if (::poll(&p, 1, std::atoi(rest.c_str())) > 0 && (p.revents & POLLIN) != 0) finish(3);
    } else if (op == "stderr") {
      const std::string line = std::string(63, 'e') + "\n";
      for (size_t left = std::strtoull(rest.c_str(), nullptr, 10); left > 0;) {
        const size_t n = std::min(left, line.size());
        write_all(2, std::string_view(line).substr(0, n));
        left -= n;
      }
    } else if (op == "wait-token") {
      for (bool taken = false; !taken;) {
        if (DIR* dir = ::opendir(rest.c_str())) {
          while (dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            if (::unlinkat(::dirfd(dir), e->d_name, 0) == 0) {
              taken = true;
              break;
            }
          }
          ::closedir(dir);
        }
        if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    } else if (op == "hang") {
      for (;;) ::pause();
    } else if (op == "close-stdout") {
      out.close();
      ::close(1);
    } else if (op == "exit") {
      finish(std::atoi(rest.c_str()));
    } else if (op == "ignore-shutdown") {
      s.ignore_shutdown = true;
    } else if (op == "grandchild") {
      const pid_t pid = ::fork();
      if (pid == 0) {
        for (;;) ::pause();
      }
      s.grandchild = pid;
    } else if (op == "report") {
      co_await send(report(s));
    } else if (op == "serve") {
      for (;;) {
        co_await read();
        if (s.variant == "Shutdown") continue;  // ignored: keep serving
        co_await send(default_reply(s));
      }
    } else if (op == "repeat") {
      i = static_cast<size_t>(-1);
    } else {
      std::fprintf(stderr, "fake worker: unknown step %s\n", op.c_str());
      finish(2);
    }
  }
  finish(0);
}

}  // namespace
}  // namespace corvale::worker

int main(int argc, char** argv) {
  using namespace corvale::worker;
  State s;
  s.inherited_fds = open_fds();
  std::string script_path;
  if (const char* env = std::getenv("CORVALE_FAKE_WORKER_SCRIPT")) script_path = env;
  if (const char* log = std::getenv("CORVALE_FAKE_WORKER_LOG")) s.log_path = log;
  for (int i = 1; i < argc; ++i) {
    s.args.emplace_back(argv[i]);
    if (std::string_view(argv[i]) == "--script" && i + 1 < argc) script_path = argv[i + 1];
  }
  std::ifstream file(script_path);
  if (!file) {
    std::fprintf(stderr, "fake worker: no script\n");
    return 2;
  }
  for (std::string line; std::getline(file, line);) s.steps.push_back(line);
  if (const char* starts = std::getenv("CORVALE_FAKE_WORKER_STARTS")) {
    corvale::json::Writer w;
    w.begin_object();
    w.key("pid");
    w.write_i64(::getpid());
    w.key("nice");
    errno = 0;
    w.write_i64(::getpriority(PRIO_PROCESS, 0));
    w.key("args");
    w.begin_array();
    for (const std::string& a : s.args) w.write_string(a);
    w.end_array();
    w.end_object();
    if (FILE* log = std::fopen(starts, "a")) {
      std::fprintf(log, "%s\n", w.take().c_str());
      std::fclose(log);
    }
  }
  ignore_broken_pipe_signal();
  asio::io_context io;
  auto streams = open_standard_streams(io.get_executor());
  if (!streams.ok()) return 6;
  asio::co_spawn(io, run(s, streams->in, streams->out), asio::detached);
  io.run();
  return 0;
}
