// libcurl loads by the file name its package installs, and the forwarders
// reach its functions: the version facts, a URL taken apart, and transfers
// of a local file whose options carry each kind of value libcurl reads (a
// long, a text, a function, an object pointer, a curl_off_t).
#include "shared/curl_library.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shared/curl_handles.h"

namespace corvale::shared {
namespace {

size_t keep_body(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

TEST(CurlLibraryTest, LoadsAndAnswersTheVersionAndAUrl) {
  ASSERT_TRUE(curl_library_loads());
  curl_global_init_once();
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  EXPECT_NE(info->features & CURL_VERSION_SSL, 0);

  CurlUrl url(curl_url());
  ASSERT_NE(url, nullptr);
  ASSERT_EQ(curl_url_set(url.get(), CURLUPART_URL, "https://example.org:8443/a/b?q=1", 0),
            CURLUE_OK);
  char* part = nullptr;
  ASSERT_EQ(curl_url_get(url.get(), CURLUPART_HOST, &part, 0), CURLUE_OK);
  CurlText host(part);
  EXPECT_STREQ(host.get(), "example.org");
  ASSERT_EQ(curl_url_get(url.get(), CURLUPART_PORT, &part, 0), CURLUE_OK);
  CurlText port(part);
  EXPECT_STREQ(port.get(), "8443");
  CurlUrl fresh(curl_url());
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(curl_url_set(fresh.get(), CURLUPART_URL, "no url at all", 0), CURLUE_OK);

  CurlList headers;
  ASSERT_TRUE(curl_list_append(headers, "Accept: application/json"));
  ASSERT_TRUE(curl_list_append(headers, "X-Two: 2"));
  EXPECT_STREQ(headers->next->data, "X-Two: 2");
  EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");
}

TEST(CurlLibraryTest, OptionsOfEveryKindReachTheTransfer) {
  const std::filesystem::path file =
      std::filesystem::path(::testing::TempDir()) / "curl_library_test_body.txt";
  std::string content;
  for (int i = 0; i < 100; ++i) content += static_cast<char>('a' + i % 26);
  std::ofstream(file, std::ios::binary) << content;
  const std::string address = "file://" + file.string();

  struct Case {
    const char* what;
    curl_off_t resume_from;  // CURLOPT_RESUME_FROM_LARGE
    long no_body;         // CURLOPT_NOBODY
    CURLcode code;
    std::string body;
  };
  const Case cases[] = {
      {"the whole file", 0, 0, CURLE_OK, content},
      {"from byte 90", 90, 0, CURLE_OK, content.substr(90)},
      {"from past the end", 200, 0, CURLE_BAD_DOWNLOAD_RESUME, ""},
      {"no body asked for", 0, 1, CURLE_OK, ""},
  };
  curl_global_init_once();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurlEasy easy(curl_easy_init());
    ASSERT_NE(easy, nullptr);
    std::string body;
    ASSERT_EQ(curl_easy_setopt(easy.get(), CURLOPT_URL, address.c_str()), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &keep_body), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(easy.get(), CURLOPT_NOBODY, c.no_body), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(easy.get(), CURLOPT_RESUME_FROM_LARGE, c.resume_from), CURLE_OK);
    EXPECT_EQ(curl_easy_perform(easy.get()), c.code);
    EXPECT_EQ(body, c.body);
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace corvale::shared
