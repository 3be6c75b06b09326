// A loopback HTTPS stand-in for the store, for the store client's tests and
// benchmark: a cpp-httplib server on 127.0.0.1 with a certificate for
// "store.test" (and "evil.test") from a test authority made with openssl.
// The client keeps "https://store.test" in every address and reaches the
// stand-in through connect-to entries; only the tests trust the authority.
//
//   StoreStandIn store;
//   store.answer("RJ01", StoreAnswer::json(R"({"workno":"RJ01","work_name":"T"})"));
//   store.answer("RJ02", StoreAnswer::redirect("/maniax/api/=/product.json?workno=RJ01"));
//   auto client = build_store_client(store.client_settings());
//   store.log();   // every request in arrival order
//
// An answer is scripted per code (the `workno` value of a product request)
// or, for any other path, per path; anything else is a 404. Every request is
// logged with its method, path, decoded query values and headers.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dlsite/store_client.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace corvale::testing {

inline constexpr const char* kStandInHost = "store.test";

// The certificate the stand-in shows.
enum class StandInCert {
  Store,           // store.test and evil.test, signed by the trusted test authority
  OtherAuthority,  // store.test, signed by an authority the client does not trust
  OtherName,       // other.test only, signed by the trusted authority
};

struct StoreStandInPki {
  TestAuthority trusted;
  TestServerCert store;
  TestServerCert other_authority;
  TestServerCert other_name;
};
inline const StoreStandInPki& store_stand_in_pki() {
  static const StoreStandInPki pki = [] {
    static const TempDir folder;  // removed when the program ends
    const std::filesystem::path dir = folder.path();
    StoreStandInPki out;
    out.trusted = make_test_authority(dir / "trusted", "corvale-test-ca");
    out.store = issue_test_cert(out.trusted, dir / "store", {"store.test", "evil.test"});
    out.other_name = issue_test_cert(out.trusted, dir / "other-name", {"other.test"});
    const TestAuthority stranger = make_test_authority(dir / "stranger", "corvale-stranger-ca");
    out.other_authority = issue_test_cert(stranger, dir / "other-authority", {"store.test"});
    return out;
  }();
  return pki;
}

// A port on 127.0.0.1 that nothing listens on (bound, then closed).
inline int closed_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// One scripted answer.
struct StoreAnswer {
  enum class Kind {
    Body,      // `status` with `body`
    Redirect,  // `status` with Location `location`
    Silent,    // the request is read and never answered
    Stall,     // a `status` head announcing `announced` bytes, then nothing
  };
  Kind kind = Kind::Body;
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  bool with_length = true;  // Content-Length, else a chunked body
  std::string location;
  size_t announced = 0;
  // Extra header fields of a Body answer.
  std::vector<std::pair<std::string, std::string>> headers;
  // How long the stand-in waits before it answers.
  std::chrono::milliseconds delay{0};

  static StoreAnswer json(std::string body, bool with_length = true) {
    StoreAnswer a;
    a.body = std::move(body);
    a.with_length = with_length;
    return a;
  }
  static StoreAnswer html(std::string body) {
    StoreAnswer a = json(std::move(body));
    a.content_type = "text/html";
    return a;
  }
  static StoreAnswer with_status(int status) {
    StoreAnswer a;
    a.status = status;
    a.body = status == 204 ? "" : "scripted answer";
    a.content_type = "text/plain";
    return a;
  }
  static StoreAnswer redirect(std::string location, int status = 302) {
    StoreAnswer a;
    a.kind = Kind::Redirect;
    a.status = status;
    a.location = std::move(location);
    return a;
  }
  static StoreAnswer silent() {
    StoreAnswer a;
    a.kind = Kind::Silent;
    return a;
  }
  static StoreAnswer stall(int status = 200, size_t announced = 100) {
    StoreAnswer a;
    a.kind = Kind::Stall;
    a.status = status;
    a.announced = announced;
    return a;
  }
};

struct StoreRequest {
  size_t order = 0;     // arrival order, from 0
  int remote_port = 0;  // the client's end of the connection
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> params;  // decoded query values
  std::vector<std::pair<std::string, std::string>> headers;

  // The first value of a header (ASCII case ignored), "" when none.
  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
      if (k.size() == name.size() &&
          std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        return v;
      }
    }
    return "";
  }
  std::string workno() const {
    auto it = params.find("workno");
    return it == params.end() ? "" : it->second;
  }
};

class StoreStandIn {
 public:
  explicit StoreStandIn(StandInCert cert = StandInCert::Store)
      : server_(cert_of(cert).cert_file.c_str(), cert_of(cert).key_file.c_str()) {
    server_.set_keep_alive_max_count(1'000'000);
    server_.set_keep_alive_timeout(1);
    server_.set_tcp_nodelay(true);
    server_.Get(R"(/.*)",
                [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~StoreStandIn() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    server_.stop();
    thread_.join();
  }
  StoreStandIn(const StoreStandIn&) = delete;
  StoreStandIn& operator=(const StoreStandIn&) = delete;

  int port() const { return port_; }

  // The answer to every request for `key`: a code asked for on the product
  // path, or any other path.
  void answer(const std::string& key, StoreAnswer a) {
    std::lock_guard lock(mutex_);
    answers_[key] = std::make_shared<const StoreAnswer>(std::move(a));
  }
  std::vector<StoreRequest> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  void clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }

  // store.test over the stand-in, the trusted authority, short time-outs
  // unless the test sets its own. store.test:8443, store.test:80 and
  // evil.test reach the stand-in too, so that a redirect followed there
  // would show in the log.
  dlsite::StoreClientSettings client_settings() const {
    dlsite::StoreClientSettings s;
    s.host = kStandInHost;
    s.contact_url = "https://corvale.test/contact";
    s.connect_timeout = std::chrono::seconds(5);
    s.total_timeout = std::chrono::seconds(10);
    s.ca_file = store_stand_in_pki().trusted.ca_file;
    const std::string to = ":127.0.0.1:" + std::to_string(port_);
    s.connect_to = {std::string(kStandInHost) + ":443" + to, "evil.test:443" + to,
                    std::string(kStandInHost) + ":8443" + to,
                    std::string(kStandInHost) + ":80" + to};
    return s;
  }

 private:
  static const TestServerCert& cert_of(StandInCert cert) {
    const StoreStandInPki& pki = store_stand_in_pki();
    switch (cert) {
      case StandInCert::OtherAuthority: return pki.other_authority;
      case StandInCert::OtherName: return pki.other_name;
      default: return pki.store;
    }
  }

  // Waits until the stand-in closes.
  void wait_for_close() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return closing_; });
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    StoreRequest logged;
    logged.remote_port = req.remote_port;
    logged.method = req.method;
    logged.path = req.path;
    for (const auto& [k, v] : req.params) logged.params.emplace(k, v);
    for (const auto& [k, v] : req.headers) logged.headers.emplace_back(k, v);
    const std::string key = req.path == dlsite::kStoreProductPath ? logged.workno() : req.path;
    std::shared_ptr<const StoreAnswer> answer;
    {
      std::lock_guard lock(mutex_);
      logged.order = log_.size();
      log_.push_back(std::move(logged));
      auto it = answers_.find(key);
      if (it != answers_.end()) answer = it->second;
    }
    if (!answer) {
      res.status = 404;
      res.set_content("no such product", "text/plain");
      return;
    }
    if (answer->delay.count() > 0) std::this_thread::sleep_for(answer->delay);
    using K = StoreAnswer::Kind;
    switch (answer->kind) {
      case K::Silent:
        wait_for_close();
        // Whatever is answered now goes to a client that has long gone.
        res.status = 500;
        return;
      case K::Stall:
        res.status = answer->status;
        res.set_content_provider(answer->announced, "application/json",
                                 [this](size_t, size_t, httplib::DataSink&) {
                                   wait_for_close();
                                   return false;
                                 });
        return;
      case K::Redirect:
        res.status = answer->status;
        res.set_header("Location", answer->location);
        return;
      case K::Body: break;
    }
    res.status = answer->status;
    for (const auto& [name, value] : answer->headers) res.set_header(name, value);
    if (answer->with_length) {
      res.set_content(answer->body, answer->content_type.c_str());
      return;
    }
    res.set_chunked_content_provider(
        answer->content_type.c_str(), [answer](size_t offset, httplib::DataSink& sink) {
          constexpr size_t kPiece = 64 * 1024;
          if (offset < answer->body.size()) {
            return sink.write(answer->body.data() + offset,
                              std::min(kPiece, answer->body.size() - offset));
          }
          sink.done();
          return true;
        });
  }

  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool closing_ = false;
  std::map<std::string, std::shared_ptr<const StoreAnswer>> answers_;
  std::vector<StoreRequest> log_;
};

}  // namespace corvale::testing
