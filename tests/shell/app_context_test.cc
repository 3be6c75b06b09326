#include "shell/app_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/app_request.h"
#include "shell/embedded_assets.h"

namespace corvale::shell {
namespace {

TEST(AppContextTest, PolicyGetsEveryScriptHashAndTheMediaListenerOrigin) {
  const std::array<std::string_view, 1> one{"QUJD"};
  EXPECT_EQ(
      content_security_policy_with_hash(one, "http://127.0.0.1:41234"),
      "default-src 'self'; script-src 'self' 'sha256-QUJD'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' http://127.0.0.1:41234 data: blob:; "
      "media-src http://127.0.0.1:41234 blob:; "
      "connect-src ipc: http://ipc.localhost http://127.0.0.1:41234; "
      "object-src 'none'; frame-src 'none'");
  // Without a listener no media source is admitted.
  EXPECT_EQ(content_security_policy_with_hash(one),
            "default-src 'self'; script-src 'self' 'sha256-QUJD'; style-src 'self' "
            "'unsafe-inline'; img-src 'self' data: blob:; media-src blob:; "
            "connect-src ipc: http://ipc.localhost; object-src 'none'; frame-src 'none'");
  // The entry and its chunks, in the order given; nothing looser is added.
  const std::array<std::string_view, 3> three{"QUJD", "REVG", "R0hJ"};
  std::string policy = content_security_policy_with_hash(three);
  EXPECT_NE(policy.find("script-src 'self' 'sha256-QUJD' 'sha256-REVG' 'sha256-R0hJ'; style-src"),
            std::string::npos);
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  EXPECT_EQ(policy.find("script-src 'self' 'unsafe-inline'"), std::string::npos);
}

// The table holds the page, one style sheet, one entry script and the
// chunk scripts, nothing else; the page names the entry and the style
// sheet and holds nothing inline.
TEST(AppContextTest, EmbeddedFilesAreThePageTheEntryItsChunksAndOneStyleSheet) {
  auto files = embedded_files();
  int pages = 0, entries = 0, chunks = 0, styles = 0;
  std::string page, entry, style;
  for (const EmbeddedFile& f : files) {
    if (f.path == "/index.html") {
      ++pages;
      page = std::string(f.bytes);
    } else if (f.path.starts_with("/assets/index-") && f.path.ends_with(".js")) {
      ++entries;
      entry = std::string(f.path);
    } else if (f.path.starts_with("/assets/chunk-") && f.path.ends_with(".js")) {
      ++chunks;
      EXPECT_EQ(f.mime_type, "text/javascript; charset=utf-8");
    } else if (f.path.starts_with("/assets/index-") && f.path.ends_with(".css")) {
      ++styles;
      style = std::string(f.path);
    }
  }
  EXPECT_EQ(pages + entries + chunks + styles, static_cast<int>(files.size()));
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(styles, 1);
  // One hash a script.
  EXPECT_EQ(embedded_script_sha256_base64().size(), static_cast<size_t>(entries + chunks));
  EXPECT_NE(page.find("<html lang=\"ko\">"), std::string::npos);
  EXPECT_NE(page.find("<title>미디어</title>"), std::string::npos);
  // The root holds the window's first frame until the interface draws.
  EXPECT_NE(page.find("<div id=\"root\"><div class=\"shell\">"), std::string::npos);
  EXPECT_NE(page.find("name=\"color-scheme\" content=\"light\""), std::string::npos);
  EXPECT_NE(page.find("src=\"" + entry + "\""), std::string::npos);
  EXPECT_NE(page.find("href=\"" + style + "\""), std::string::npos);
  // Nothing inline: every script has a src, no style element.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find("<style"), std::string::npos);
}

std::string openssl_sha256_base64(const std::filesystem::path& file) {
  std::string command = "openssl dgst -sha256 -binary '" + file.string() + "' | base64";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::array<char, 256> buffer{};
  std::string out;
  while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  if (pclose(pipe) != 0) return {};
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Every embedded hash equals `openssl dgst -sha256 -binary <script> | base64`
// of the build output's scripts, the entry first, then the chunks by name;
// the embedded bytes are the files' bytes.
TEST(AppContextTest, ScriptHashesMatchOpenssl) {
  std::vector<std::filesystem::path> chunks;
  std::filesystem::path entry;
  for (const auto& item :
       std::filesystem::directory_iterator(std::string(CORVALE_UI_DIST) + "/assets")) {
    if (item.path().extension() != ".js") continue;
    if (item.path().filename().string().starts_with("index-")) entry = item.path();
    else chunks.push_back(item.path());
  }
  ASSERT_FALSE(entry.empty());
  std::sort(chunks.begin(), chunks.end());
  std::vector<std::filesystem::path> scripts{entry};
  scripts.insert(scripts.end(), chunks.begin(), chunks.end());
  auto hashes = embedded_script_sha256_base64();
  ASSERT_EQ(hashes.size(), scripts.size());
  for (size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(openssl_sha256_base64(scripts[i]), hashes[i]) << scripts[i];
    std::ifstream in(scripts[i], std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    bool found = false;
    for (const EmbeddedFile& f : embedded_files())
      if (f.path == "/assets/" + scripts[i].filename().string()) found = (f.bytes == content.str());
    EXPECT_TRUE(found) << scripts[i];
  }
}

TEST(AppContextTest, AppRequestsServeOnlyTheTable) {
  auto hash = embedded_script_sha256_base64();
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
  // Every script of the table, chunks too, is served as a script, without
  // the page's policy header.
  for (const EmbeddedFile& f : embedded_files()) {
    if (!f.path.ends_with(".js")) continue;
    MediaResponse r = answer_app_request("corvale://localhost" + std::string(f.path), embedded_files(), hash);
    EXPECT_EQ(r.status, 200) << f.path;
    EXPECT_EQ(r.body, f.bytes) << f.path;
    for (const auto& [k, v] : r.headers) {
      EXPECT_NE(k, "Content-Security-Policy") << f.path;
      if (k == "Content-Type") {
        EXPECT_EQ(v, "text/javascript; charset=utf-8");
      }
    }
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
