#include "app/open_external.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "app/web_url.h"
#include "test_support.h"

namespace corvale::app {
namespace {

using testing::TempDir;

constexpr const char* kEnvError = "EXTERNAL_URL.env {\"key\":\"VITE_SUPPORT_URL\"}";

std::string check(std::optional<std::string> url, std::optional<std::string> enabled,
                  std::string_view target = "support") {
  auto r = support_address(target, SupportLinkSettings{std::move(url), std::move(enabled)});
  return r.ok() ? "open:" + r.value() : to_string(r.error());
}

TEST(SupportAddress, TargetMustBeExactlySupport) {
  for (std::string_view t : {"Support", "SUPPORT", "support ", "", "dlsite", "help"})
    EXPECT_EQ(check("https://example.com", "1", t), "EXTERNAL_TARGET") << t;
}

TEST(SupportAddress, AddressChecksInOrder) {
  struct Case {
    std::optional<std::string> url;
    std::optional<std::string> enabled;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "1", kEnvError},
      {std::nullopt, std::nullopt, kEnvError},
      {"", "1", "EXTERNAL_URL.empty"},
      {"  \t\n ", "1", "EXTERNAL_URL.empty"},
      {"\u3000\u00a0", "1", "EXTERNAL_URL.empty"},  // Unicode spaces trim too
      {"not a url", "1", "EXTERNAL_URL.invalid"},
      {"example.com/donate", "1", "EXTERNAL_URL.invalid"},
      {"//example.com", "1", "EXTERNAL_URL.invalid"},
      {"https://", "1", "EXTERNAL_URL.invalid"},
      {"https://exa mple.com", "1", "EXTERNAL_URL.invalid"},
      {"https://example.com:99999", "1", "EXTERNAL_URL.invalid"},
      {"http://256.1.1.1/", "1", "EXTERNAL_URL.invalid"},
      {"https://user@", "1", "EXTERNAL_URL.invalid"},
      {"mailto:someone@example.com", "1", "EXTERNAL_URL.scheme"},
      {"mailto:", "1", "EXTERNAL_URL.scheme"},
      {"file:///etc/passwd", "1", "EXTERNAL_URL.scheme"},
      {"ftp://example.com/", "1", "EXTERNAL_URL.scheme"},
      {"javascript:alert(1)", "1", "EXTERNAL_URL.scheme"},
      {"https://user@host", "1", "EXTERNAL_URL.scheme"},
      {"https://user:pw@host", "1", "EXTERNAL_URL.scheme"},
      {"https://:pw@host", "1", "EXTERNAL_URL.scheme"},
      // A bad address is reported even when the link is off.
      {"mailto:x@example.com", std::nullopt, "EXTERNAL_URL.scheme"},
      {"https://example.com/sponsor", std::nullopt, "EXTERNAL_TARGET.disabled"},
      {"https://example.com/sponsor", "yes", "EXTERNAL_TARGET.disabled"},
      {"https://example.com/sponsor", "on", "EXTERNAL_TARGET.disabled"},
      {"https://example.com/sponsor", "tRUE", "EXTERNAL_TARGET.disabled"},
      {"https://example.com/sponsor", "0", "EXTERNAL_TARGET.disabled"},
      {"https://example.com/sponsor", "", "EXTERNAL_TARGET.disabled"},
      {"https://example.com/sponsor", " 1 ", "open:https://example.com/sponsor"},
      {"https://example.com/sponsor", "true", "open:https://example.com/sponsor"},
      {"https://example.com/sponsor", "TRUE", "open:https://example.com/sponsor"},
      {"https://example.com/sponsor", "True", "open:https://example.com/sponsor"},
      // Opened trimmed, but otherwise exactly as written.
      {"  HTTPS://Example.COM/a b?x=1#f \n", "1", "open:HTTPS://Example.COM/a b?x=1#f"},
      {"http://[::1]:8080/", "1", "open:http://[::1]:8080/"},
      {"http://0x7f.1/", "1", "open:http://0x7f.1/"},
      {"https://\u4f8b\u3048.jp/", "1", "open:https://\u4f8b\u3048.jp/"},
      {"https:example.com", "1", "open:https:example.com"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check(c.url, c.enabled), c.expected)
        << (c.url ? *c.url : "<unset>") << " / " << (c.enabled ? *c.enabled : "<unset>");
}

TEST(WebUrl, HostsAndSchemes) {
  EXPECT_EQ(parse_absolute_url("HTTP://EXAMPLE.com")->host, "example.com");
  EXPECT_EQ(parse_absolute_url("http://0x7f.1/")->host, "127.0.0.1");
  EXPECT_EQ(parse_absolute_url("https:\\\\example.com\\x")->host, "example.com");
  EXPECT_EQ(parse_absolute_url("https://b\u00fccher.de/")->host, "xn--bcher-kva.de");
  EXPECT_EQ(parse_absolute_url("mailto:a@b")->scheme, "mailto");
  EXPECT_FALSE(parse_absolute_url("https://a%2Fb/").has_value());  // decodes to a forbidden '/'
  EXPECT_FALSE(parse_absolute_url("http://[1:2/").has_value());
  EXPECT_FALSE(parse_absolute_url("1http://x").has_value());
}

TEST(SupportLinkSettings, ReadsTheEnvironmentAndDropsInvalidUtf8) {
  testing::ScopedEnv url("VITE_SUPPORT_URL", "https://example.org/");
  testing::ScopedEnv enabled("VITE_SUPPORT_ENABLED", "\xff\xfe");
  auto s = support_link_settings();
  EXPECT_EQ(s.url, "https://example.org/");
  EXPECT_EQ(s.enabled, std::nullopt);
}

// A stand-in handler that records its arguments, one a line, and exits with
// the code in the file `code` beside it (0 when absent).
struct RecordingOpener {
  TempDir dir;
  std::string script = dir / "opener";
  std::string args_file = dir / "args";
  RecordingOpener() {
    testing::write_script(script, "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + args_file +
                                      "'; done\n"
                                      "code=0; [ -f '" +
                                      (dir / "code") + "' ] && code=$(cat '" + (dir / "code") +
                                      "')\n"
                                      "exit $code\n");
  }
  ExternalOpener opener() const {
    return ExternalOpener{script, std::chrono::milliseconds(60'000)};
  }
};

Result<void, AppFailure> open_and_wait(const ExternalOpener& opener, std::string target,
                                        std::thread::id* done_on = nullptr) {
  std::promise<Result<void, AppFailure>> p;
  auto f = p.get_future();
  open_external_target(opener, std::move(target), [&](Result<void, AppFailure> r) {
    if (done_on) *done_on = std::this_thread::get_id();
    p.set_value(std::move(r));
  });
  return f.get();
}

TEST(OpenExternalTarget, PassesTheTargetAsOneArgumentWithoutAShell) {
  RecordingOpener rec;
  TempDir scratch;
  std::string target = "https://example.com/a b;$(touch " + (scratch / "pwned") + ")`id`|&";
  std::thread::id done_on;
  auto r = open_and_wait(rec.opener(), target, &done_on);
  ASSERT_TRUE(r.ok()) << to_string(r.error());
  EXPECT_EQ(testing::lines_of(testing::read_file(rec.args_file)), std::vector<std::string>{target});
  EXPECT_FALSE(testing::present(scratch / "pwned"));
  EXPECT_NE(done_on, std::this_thread::get_id());  // waited for off the calling thread
}

TEST(OpenExternalTarget, ReportsTheHandlersExitCode) {
  RecordingOpener rec;
  testing::write_file(rec.dir / "code", "1");
  auto r = open_and_wait(rec.opener(), "https://example.com/");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(to_string(r.error()), "EXTERNAL_OPEN {\"status\":\"exit code: 1\"}");
}

TEST(OpenExternalTarget, StartFailuresAndOptionLikeTargets) {
  RecordingOpener rec;
  auto missing = open_and_wait(ExternalOpener{rec.dir / "no-such-opener"}, "https://example.com/");
  ASSERT_FALSE(missing.ok());
  // A handler that cannot be started: the code, the system's words its cause.
  EXPECT_EQ(missing.error().code, kExternalOpenStart);
  EXPECT_TRUE(missing.error().params.starts_with(R"({"cause":")")) << missing.error().params;
  for (std::string t : {"--help", "-x"}) {
    auto r = open_and_wait(rec.opener(), t);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(to_string(r.error()), "EXTERNAL_OPEN.start");
  }
  EXPECT_FALSE(testing::present(rec.args_file));
}

TEST(OpenExternalTarget, AHandlerStillRunningAtTheLimitCountsAsOpened) {
  TempDir dir;
  std::string fifo = dir / "hold";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string script = dir / "opener";
  // Stays running, like a browser started in the foreground, until the test
  // lets it go by opening and closing the other end of the fifo.
  testing::write_script(script, "exec cat '" + fifo + "' > /dev/null\n");
  auto r =
      open_and_wait(ExternalOpener{script, std::chrono::milliseconds(0)}, "https://example.com/");
  EXPECT_TRUE(r.ok());
  int fd = ::open(fifo.c_str(), O_WRONLY);  // waits until the handler has opened it
  ASSERT_GE(fd, 0);
  ::close(fd);  // the handler ends; the background reaper reaps it
}

TEST(OpenExternal, OpensTheTrimmedSupportAddress) {
  RecordingOpener rec;
  std::promise<Result<void, AppFailure>> p;
  open_external(rec.opener(), SupportLinkSettings{" https://example.com/sponsor\t", "1"}, "support",
                [&](Result<void, AppFailure> r) { p.set_value(std::move(r)); });
  auto r = p.get_future().get();
  ASSERT_TRUE(r.ok()) << to_string(r.error());
  EXPECT_EQ(testing::read_file(rec.args_file), "https://example.com/sponsor\n");

  // Read from the environment on each call.
  testing::ScopedEnv url("VITE_SUPPORT_URL", "http://example.net/");
  testing::ScopedEnv enabled("VITE_SUPPORT_ENABLED", "True");
  std::promise<Result<void, AppFailure>> p2;
  open_external(rec.opener(), "support",
                [&](Result<void, AppFailure> r2) { p2.set_value(std::move(r2)); });
  ASSERT_TRUE(p2.get_future().get().ok());
  EXPECT_EQ(testing::read_file(rec.args_file),
            "https://example.com/sponsor\nhttp://example.net/\n");
}

}  // namespace
}  // namespace corvale::app
