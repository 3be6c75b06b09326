// Against a real Secret Service (run by in_keyring_session.sh inside a
// throwaway D-Bus session with its own GNOME Keyring): the endpoint command
// stores its record where `secret-tool` finds it, and clearing removes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "credentials/secret_service_store.h"
#include "external_translation_test_support.h"

namespace corvale::commands {
namespace {

struct Lookup {
  std::string output;
  // Stays -1 when the pipe cannot be opened, so that case is not taken for a successful lookup.
  int status = -1;
};

// Asks an independent program, not the store under test, what the keyring holds. stderr is
// discarded, so `output` is the tool's standard output alone.
Lookup secret_tool_lookup() {
  Lookup out;
  FILE* pipe = popen(
      "secret-tool lookup service com.quillory.organizer account external-translation-endpoint "
      "2>/dev/null",
      "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.output.append(buffer, n);
  // pclose waits for the child, so it comes after the loop has read to the end. The value is a
  // wait status, not a bare exit code; 0 means a normal exit with code 0.
  out.status = pclose(pipe);
  return out;
}

TEST(KeyringSession, EndpointIsStoredInTheSecretServiceAndClearedAgain) {
  testing::ExternalFixture f(credentials::secret_service_store());
  const std::string answer =
      f.call("set_external_translation_endpoint",
             "{\"provider\":\"openai\",\"endpointUrl\":\"https://api.example/v1\",\"model\":\"m\","
             "\"apiKey\":\"sk-test-4711\"}");
  ASSERT_TRUE(answer.starts_with("ok ")) << answer;
  // The reply may say that a key exists, through `has_key`, but must not repeat the key itself.
  EXPECT_EQ(answer.find("sk-test-4711"), std::string::npos);
  EXPECT_NE(answer.find("\"has_key\":true"), std::string::npos);

  const Lookup stored = secret_tool_lookup();
  EXPECT_EQ(stored.status, 0);
  // The exact comparison pins the record's format: the URL and key in one JSON object, in this
  // order, without the provider or model.
  EXPECT_EQ(stored.output, "{\"url\":\"https://api.example/v1\",\"key\":\"sk-test-4711\"}");
  EXPECT_NE(f.call("external_translation_config").find("\"has_key\":true"), std::string::npos);

  const std::string cleared = f.call("clear_external_translation_endpoint");
  EXPECT_NE(cleared.find("\"has_endpoint\":false"), std::string::npos) << cleared;
  const Lookup gone = secret_tool_lookup();
  // The same lookup returned 0 before clearing, so a non-zero status with no output now reads as a
  // missing entry.
  EXPECT_NE(gone.status, 0);
  EXPECT_EQ(gone.output, "");
}

}  // namespace
}  // namespace corvale::commands
