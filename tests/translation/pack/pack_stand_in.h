// A loopback HTTPS stand-in for the model hubs, for the download tests and
// benchmark: a certificate authority and a server certificate for the test
// hosts made with the openssl command, and a cpp-httplib server on
// 127.0.0.1 that serves a folder with byte ranges unless a scripted reply
// is queued for the path. Every request is logged with its Range header and
// the reading of the test's clock.
//
//   PackStandIn hub(files_dir, clock);
//   hub.script("/repo/model.gguf", {StandInReply::status(500)});
//   PackClientSettings settings = hub.client_settings();   // hosts, CA, connect-to
#pragma once

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"
#include "translation/pack/pack_client.h"

namespace corvale::translation::testing {

// The test host table: every name below resolves to the stand-in.
inline PackHosts stand_in_hosts() {
  return PackHosts{.hub_host = "hub.test",
                   .mirror_host = "mirror.test",
                   .second_hub_host = "www.second.test",
                   .hub_domain = "hub.test",
                   .hub_cdn_domain = "cdn.test",
                   .mirror_domain = "mirror.test",
                   .second_hub_domain = "second.test"};
}
inline const std::vector<std::string>& stand_in_names() {
  static const std::vector<std::string> names = {
      "hub.test", "mirror.test", "www.second.test", "second.test", "files.hub.test",
      "cdn.test", "eu.cdn.test", "evil.test",       "hub.test.evil.test"};
  return names;
}

// The authority and the server's key pair, made once per test program.
struct StandInPki {
  std::string ca;
  std::string cert;
  std::string key;
};
inline const StandInPki& stand_in_pki() {
  static const StandInPki pki = [] {
    static const corvale::testing::TempDir folder;  // removed when the program ends
    const std::filesystem::path dir = folder.path();
    const auto ca = corvale::testing::make_test_authority(dir, "corvale-test-ca");
    const auto server = corvale::testing::issue_test_cert(ca, dir / "server", stand_in_names());
    return StandInPki{ca.ca_file, server.cert_file, server.key_file};
  }();
  return pki;
}

// One scripted reply.
struct StandInReply {
  enum class Kind {
    Serve,        // the file, honouring the range
    Whole,        // 200 with the whole file, range ignored
    Status,       // `status` with a short text body
    Redirect,     // 302 to `location`
    CutOff,       // the ranged body announced whole, the connection closed after `bytes`
    Short,        // a complete response of only `bytes` bytes of the ranged body
    Longer,       // the ranged body and `bytes` more bytes
    WrongBytes,   // 200 with the whole file, its first byte changed
    RangeHeader,  // 206 with the ranged body and `content_range` ("" : no header)
  };
  Kind kind = Kind::Serve;
  int status = 0;
  std::string location;
  std::string content_range;
  size_t bytes = 0;

  static StandInReply of(Kind k) {
    StandInReply r;
    r.kind = k;
    return r;
  }
  static StandInReply serve() { return {}; }
  static StandInReply whole() { return of(Kind::Whole); }
  static StandInReply with_status(int s) {
    StandInReply r = of(Kind::Status);
    r.status = s;
    return r;
  }
  static StandInReply redirect(std::string to) {
    StandInReply r = of(Kind::Redirect);
    r.location = std::move(to);
    return r;
  }
  static StandInReply sized(Kind k, size_t n) {
    StandInReply r = of(k);
    r.bytes = n;
    return r;
  }
  static StandInReply cut_off(size_t n) { return sized(Kind::CutOff, n); }
  static StandInReply short_body(size_t n) { return sized(Kind::Short, n); }
  static StandInReply longer(size_t n) { return sized(Kind::Longer, n); }
  static StandInReply wrong_bytes() { return of(Kind::WrongBytes); }
  static StandInReply range_header(std::string value) {
    StandInReply r = of(Kind::RangeHeader);
    r.content_range = std::move(value);
    return r;
  }
};

struct LoggedRequest {
  std::string host;
  std::string path;
  std::string range;  // "" when none
  int64_t at_ms = 0;  // the test clock's monotonic reading
};

class PackStandIn {
 public:
  PackStandIn(std::filesystem::path files, std::shared_ptr<const Clock> clock)
      : files_(std::move(files)),
        clock_(std::move(clock)),
        server_(stand_in_pki().cert.c_str(), stand_in_pki().key.c_str()) {
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      handle(req, res);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PackStandIn() {
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }

  // Replies for the next requests of `path`, in order; then the file again.
  void script(const std::string& path, std::vector<StandInReply> replies) {
    std::lock_guard lock(mutex_);
    for (auto& r : replies) scripts_[path].push_back(std::move(r));
  }
  std::vector<LoggedRequest> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  // The requests of `path`.
  std::vector<LoggedRequest> log_of(const std::string& path) const {
    std::vector<LoggedRequest> out;
    for (const LoggedRequest& r : log()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  // The test host table, the test authority and every test name sent to
  // the stand-in's port.
  PackClientSettings client_settings() const {
    PackClientSettings s;
    s.hosts = stand_in_hosts();
    s.ca_file = stand_in_pki().ca;
    for (const std::string& name : stand_in_names()) {
      s.connect_to.push_back(name + ":443:127.0.0.1:" + std::to_string(port_));
    }
    return s;
  }

 private:
  void handle(const httplib::Request& req, httplib::Response& res) {
    const std::string range = req.get_header_value("Range");
    // The stand-in answers ranges itself, exactly as scripted.
    const_cast<httplib::Request&>(req).ranges.clear();
    StandInReply reply;
    {
      std::lock_guard lock(mutex_);
      log_.push_back({req.get_header_value("Host"), req.path, range,
                      std::chrono::duration_cast<std::chrono::milliseconds>(
                          clock_->monotonic().time_since_epoch())
                          .count()});
      auto it = scripts_.find(req.path);
      if (it != scripts_.end() && !it->second.empty()) {
        reply = std::move(it->second.front());
        it->second.pop_front();
      }
    }
    using K = StandInReply::Kind;
    if (reply.kind == K::Status) {
      res.status = reply.status;
      res.set_content("scripted failure", "text/plain");
      return;
    }
    if (reply.kind == K::Redirect) {
      res.status = 302;
      res.set_header("Location", reply.location);
      return;
    }
    const std::filesystem::path file = files_ / req.path.substr(1);
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(file, ec);
    if (ec) {
      res.status = 404;
      return;
    }
    if (reply.kind == K::Serve) {
      serve_file(file, size, range, res);
      return;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    std::string whole = buf.str();
    if (reply.kind == K::Whole || reply.kind == K::WrongBytes) {
      if (reply.kind == K::WrongBytes && !whole.empty()) whole[0] ^= 0x20;
      res.status = 200;
      res.set_content(std::move(whole), "application/octet-stream");
      return;
    }
    uint64_t from = 0;
    if (range.starts_with("bytes=")) from = std::stoull(range.substr(6));
    if (from > 0 && from >= whole.size()) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(whole.size()));
      return;
    }
    std::string body = whole.substr(from);
    res.status = range.empty() ? 200 : 206;
    if (res.status == 206) {
      res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                          std::to_string(whole.size() - 1) + "/" +
                                          std::to_string(whole.size()));
    }
    switch (reply.kind) {
      case K::RangeHeader:
        res.status = 206;
        res.headers.erase("Content-Range");
        if (!reply.content_range.empty()) res.set_header("Content-Range", reply.content_range);
        break;
      case K::Short: body.resize(std::min(body.size(), reply.bytes)); break;
      case K::Longer: body += std::string(reply.bytes, 'x'); break;
      case K::CutOff: {
        auto shared = std::make_shared<std::string>(std::move(body));
        const size_t keep = std::min(shared->size(), reply.bytes);
        res.set_content_provider(shared->size(), "application/octet-stream",
                                 [shared, keep](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (offset >= keep) return false;
                                   sink.write(shared->data() + offset, keep - offset);
                                   return true;
                                 });
        return;
      }
      default: break;
    }
    res.set_content(std::move(body), "application/octet-stream");
  }

  // The file from the requested position, streamed from the disk.
  static void serve_file(const std::filesystem::path& file, uint64_t size, const std::string& range,
                         httplib::Response& res) {
    uint64_t from = 0;
    if (range.starts_with("bytes=")) from = std::stoull(range.substr(6));
    if (from > 0 && from >= size) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    res.status = range.empty() ? 200 : 206;
    if (res.status == 206) {
      res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                          std::to_string(size - 1) + "/" + std::to_string(size));
    }
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    in->seekg(static_cast<std::streamoff>(from));
    auto block = std::make_shared<std::vector<char>>(256 * 1024);
    res.set_content_provider(size - from, "application/octet-stream",
                             [in, block](size_t, size_t length, httplib::DataSink& sink) {
                               const size_t n = std::min(length, block->size());
                               in->read(block->data(), static_cast<std::streamsize>(n));
                               if (in->gcount() <= 0) return false;
                               return sink.write(block->data(), static_cast<size_t>(in->gcount()));
                             });
  }

  std::filesystem::path files_;
  std::shared_ptr<const Clock> clock_;
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<StandInReply>> scripts_;
  std::vector<LoggedRequest> log_;
};

}  // namespace corvale::translation::testing
