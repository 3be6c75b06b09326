#include "shell/app_context.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/app_request.h"
#include "shell/embedded_assets.h"

namespace corvale::shell {
namespace {

TEST(AppContextTest, PolicyGetsTheBundleHashAndTheMediaListenerOrigin) {
  EXPECT_EQ(
      content_security_policy_with_hash("QUJD", "http://127.0.0.1:41234"),
      "default-src 'self'; script-src 'self' 'sha256-QUJD'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' http://127.0.0.1:41234 data: blob:; "
      "media-src http://127.0.0.1:41234 blob:; "
      "connect-src ipc: http://ipc.localhost http://127.0.0.1:41234; "
      "object-src 'none'; frame-src 'none'");
  // Without a listener no media source is admitted.
  EXPECT_EQ(content_security_policy_with_hash("QUJD"),
            "default-src 'self'; script-src 'self' 'sha256-QUJD'; style-src 'self' "
            "'unsafe-inline'; img-src 'self' data: blob:; media-src blob:; "
            "connect-src ipc: http://ipc.localhost; object-src 'none'; frame-src 'none'");
}

TEST(AppContextTest, EmbeddedFilesAreThePageOneScriptAndOneStyleSheet) {
  auto files = embedded_files();
  ASSERT_EQ(files.size(), 3u);
  int pages = 0, scripts = 0, styles = 0;
  for (const EmbeddedFile& f : files) {
    if (f.path == "/index.html") {
      ++pages;
      std::string page(f.bytes);
      EXPECT_NE(page.find("<html lang=\"ko\">"), std::string::npos);
      EXPECT_NE(page.find("<title>미디어</title>"), std::string::npos);
      // The root holds the window's first frame until the interface draws.
      EXPECT_NE(page.find("<div id=\"root\"><div class=\"shell\">"), std::string::npos);
      EXPECT_NE(page.find("name=\"color-scheme\" content=\"light\""), std::string::npos);
      // Nothing inline: every script has a src, no style element.
      EXPECT_EQ(page.find("<script>"), std::string::npos);
      EXPECT_EQ(page.find("<style"), std::string::npos);
    } else if (f.path.starts_with("/assets/index-") && f.path.ends_with(".js")) {
      ++scripts;
    } else if (f.path.starts_with("/assets/index-") && f.path.ends_with(".css")) {
      ++styles;
    }
  }
  EXPECT_EQ(pages + scripts + styles, 3);
  EXPECT_EQ(scripts, 1);
  EXPECT_EQ(styles, 1);
}

// The embedded hash equals `openssl dgst -sha256 -binary <bundle> | base64`.
TEST(AppContextTest, BundleHashMatchesOpenssl) {
  std::filesystem::path bundle;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(CORVALE_UI_DIST) + "/assets"))
    if (entry.path().extension() == ".js") bundle = entry.path();
  ASSERT_FALSE(bundle.empty());
  std::string command = "openssl dgst -sha256 -binary '" + bundle.string() + "' | base64";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::array<char, 256> buffer{};
  std::string out;
  while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  ASSERT_EQ(pclose(pipe), 0);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  EXPECT_EQ(out, embedded_bundle_sha256_base64());
  // And the embedded bytes are the file's bytes.
  std::ifstream in(bundle, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  bool found = false;
  for (const EmbeddedFile& f : embedded_files())
    if (f.path == "/assets/" + bundle.filename().string()) found = (f.bytes == content.str());
  EXPECT_TRUE(found);
}

TEST(AppContextTest, AppRequestsServeOnlyTheTable) {
  std::string_view hash = embedded_bundle_sha256_base64();
  for (const char* uri : {"corvale://localhost/", "corvale://localhost/index.html",
                          "corvale://localhost/index.html?x#y"}) {
    MediaResponse page = answer_app_request(uri, embedded_files(), hash, "http://127.0.0.1:5");
    EXPECT_EQ(page.status, 200) << uri;
    bool has_policy = false;
    for (const auto& [k, v] : page.headers)
      if (k == "Content-Security-Policy")
        has_policy = v == content_security_policy_with_hash(hash, "http://127.0.0.1:5");
    EXPECT_TRUE(has_policy);
  }
  for (const char* uri : {"corvale://localhost/missing.js", "corvale://localhost/assets/",
                          "corvale://localhost/../index.html", "corvale://localhost//index.html",
                          "corvale://localhost/index.html/", "corvale://other/index.html",
                          "corvale://localhost:9/index.html", "media://localhost/index.html"}) {
    MediaResponse r = answer_app_request(uri, embedded_files(), hash);
    EXPECT_EQ(r.status, 404) << uri;
    EXPECT_TRUE(r.body.empty());
  }
}

}  // namespace
}  // namespace corvale::shell
