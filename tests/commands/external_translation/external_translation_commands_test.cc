// The external translation commands with an in-memory credential store: the
// fresh view, the argument checks, keeping and removing the key, stored
// records that do not read, failing stores, and the key kept out of every
// answer, log line and catalogue byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/external_translation/external_config.h"
#include "records/pace_records.h"
#include "external_translation_test_support.h"
#include "fake_credential_store.h"

namespace corvale::commands {
namespace {

using external_translation::ExternalConfig;
using external_translation::parse_external_config;
using testing::ExternalFixture;
using testing::FakeCredentialStore;

// The entry of the credential store that the commands use. The fake is filled and read under the
// same two names, so a different name on either side would make the secret seem absent.
const std::string kService = "com.quillory.organizer";
const std::string kAccount = "external-translation-endpoint";

// The tail of the expected view. It closes the object's brace, so a test writes only the members
// before it and appends this.
const std::string kPresetsAndInstruction =
    "\"presets\":["
    "{\"id\":\"ollama\",\"label\":\"Ollama (local)\",\"default_endpoint\":"
    "\"http://127.0.0.1:11434/v1\",\"default_model\":\"qwen2.5:7b\",\"local\":true,"
    "\"anthropic\":false},"
    "{\"id\":\"openai\",\"label\":\"OpenAI\",\"default_endpoint\":\"https://api.openai.com/v1\","
    "\"default_model\":\"gpt-4o-mini\",\"local\":false,\"anthropic\":false},"
    "{\"id\":\"deepseek\",\"label\":\"DeepSeek\",\"default_endpoint\":"
    "\"https://api.deepseek.com/v1\",\"default_model\":\"deepseek-chat\",\"local\":false,"
    "\"anthropic\":false},"
    "{\"id\":\"anthropic\",\"label\":\"Anthropic (Claude)\",\"default_endpoint\":"
    "\"https://api.anthropic.com/v1\",\"default_model\":\"claude-3-5-haiku-latest\","
    "\"local\":false,\"anthropic\":true}],"
    "\"preset_instruction\":\"You translate subtitles for Japanese voice works (ASMR, drama CD, "
    "doujin voice). Translate each line into {target}. Keep the speaker's casual, intimate, "
    "spoken tone: use everyday conversational phrasing and contractions, not stiff or formal "
    "written language. Preserve honorifics and proper names. Output only the translated lines, "
    "one per input line, with no notes or numbering.\"}";

// Provider, address and model are escaped here, but key_json is pasted in as JSON text. An empty
// string leaves apiKey out, "null" sends null, and a key needs its own quotes, so a test can tell
// an absent key from a null one.
std::string endpoint_args(const std::string& provider, const std::string& url,
                          const std::string& model, const std::string& key_json) {
  std::string args = "{\"provider\":" + json::to_json(json::Value(provider)) +
                     ",\"endpointUrl\":" + json::to_json(json::Value(url)) +
                     ",\"model\":" + json::to_json(json::Value(model));
  if (!key_json.empty()) args += ",\"apiKey\":" + key_json;
  return args + "}";
}

// The boolean member `name` of an "ok {...}" answer.
bool flag(const std::string& answer, const std::string& name) {
  EXPECT_TRUE(answer.starts_with("ok ")) << answer;
  auto v = json::parse(answer.substr(3)).value();
  const json::Value* m = v.find(name);
  // A member that is missing or not a boolean also gives false, so a check for false does not
  // prove that the member is there.
  return m != nullptr && m->as_bool() != nullptr && *m->as_bool();
}

std::string member(const std::string& answer, const std::string& name) {
  EXPECT_TRUE(answer.starts_with("ok ")) << answer;
  auto v = json::parse(answer.substr(3)).value();
  const json::Value* m = v.find(name);
  // The marker keeps a missing member apart from one that holds an empty string.
  return m != nullptr && m->as_string() != nullptr ? *m->as_string() : "<none>";
}

TEST(ExternalTranslation, FreshCatalogueGivesTheDefaultView) {
  ExternalFixture f(std::make_shared<FakeCredentialStore>());
  EXPECT_EQ(f.call("external_translation_config"),
            "ok {\"enabled\":false,\"provider\":\"ollama\",\"model\":\"\",\"endpoint_url\":\"\","
            "\"has_key\":false,\"has_endpoint\":false,\"local\":true,\"notice_active\":false,"
            "\"offline\":true," +
                kPresetsAndInstruction);
  EXPECT_EQ(records::preset_instruction().size(), 378u);
  // Asking for the view stores nothing: the defaults are made up for the answer.
  EXPECT_EQ(f.stored_config(), "");
}

TEST(ExternalTranslation, ChecksProviderAndAddressBeforeChangingAnything) {
  auto store = std::make_shared<FakeCredentialStore>();
  ExternalFixture f(store);
  struct Case {
    std::string provider, url, expected;
  };
  // The provider must match exactly, without trimming or ignoring case, and the address must begin
  // with a lower-case http or https scheme. Each case has one wrong part, so the code in the
  // answer shows which check refused it.
  const std::vector<Case> cases = {
      {"OpenAI", "https://a/v1", "err EXTERNAL_PROVIDER"},
      {" openai", "https://a/v1", "err EXTERNAL_PROVIDER"},
      {"", "https://a/v1", "err EXTERNAL_PROVIDER"},
      {"openai", "ftp://x", "err EXTERNAL_URL"},
      {"openai", "HTTPS://x", "err EXTERNAL_URL"},
      {"openai", "x.example/v1", "err EXTERNAL_URL"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        f.call("set_external_translation_endpoint", endpoint_args(c.provider, c.url, "m", "")),
        c.expected)
        << c.provider << " " << c.url;
  }
  // Both places are looked at, since a save writes the address and key to the credential store and
  // the rest to the catalogue.
  EXPECT_FALSE(store->secret(kService, kAccount).has_value());
  EXPECT_EQ(f.stored_config(), "");

  // Blanks alone (an ideographic space among them) store an empty address;
  // the model is stored trimmed.
  const std::string answer = f.call("set_external_translation_endpoint",
                                    endpoint_args("deepseek", " \xE3\x80\x80 ", " m ", ""));
  EXPECT_EQ(member(answer, "endpoint_url"), "");
  EXPECT_EQ(member(answer, "model"), "m");
  // This provider is not local even while its address is empty, so the flag follows the provider
  // here.
  EXPECT_FALSE(flag(answer, "local"));
  EXPECT_EQ(store->secret(kService, kAccount), "{\"url\":\"\",\"key\":\"\"}");
  EXPECT_EQ(parse_external_config(f.stored_config()), (ExternalConfig{false, "deepseek", "m"}));
}

TEST(ExternalTranslation, SwitchingOnNeedsAnAddressAndANewAddressKeepsItOn) {
  ExternalFixture f(std::make_shared<FakeCredentialStore>());
  EXPECT_EQ(f.call("set_external_translation_enabled", "{\"enabled\":true}"),
            "err EXTERNAL_ENDPOINT_REQUIRED");
  // Switching off works without an address; only switching on requires one.
  EXPECT_FALSE(flag(f.call("set_external_translation_enabled", "{\"enabled\":false}"), "enabled"));

  // Fatal, because the steps below need a stored address. The null key leaves the endpoint without
  // a key, which the check on has_key relies on.
  ASSERT_TRUE(flag(f.call("set_external_translation_endpoint",
                          endpoint_args("openai", " https://a.example/v1 ", "gpt", "null")),
                   "has_endpoint"));
  const std::string on = f.call("set_external_translation_enabled", "{\"enabled\":true}");
  EXPECT_TRUE(flag(on, "enabled"));
  EXPECT_TRUE(flag(on, "notice_active"));
  EXPECT_FALSE(flag(on, "offline"));
  EXPECT_FALSE(flag(on, "has_key"));  // a key is not needed to switch on

  const std::string moved = f.call("set_external_translation_endpoint",
                                   endpoint_args("openai", "http://b.example/v1", "gpt", ""));
  EXPECT_TRUE(flag(moved, "enabled"));
  EXPECT_EQ(member(moved, "endpoint_url"), "http://b.example/v1");

  // Clearing while on switches off, forgets the endpoint and leaves the
  // default record stored.
  const std::string cleared = f.call("clear_external_translation_endpoint");
  EXPECT_FALSE(flag(cleared, "enabled"));
  EXPECT_FALSE(flag(cleared, "has_endpoint"));
  EXPECT_EQ(member(cleared, "provider"), "ollama");
  EXPECT_EQ(parse_external_config(f.stored_config()), ExternalConfig{});
  // Needed beside the line above, because text that cannot be read also parses to the defaults.
  // This shows that a record was really stored.
  EXPECT_NE(f.stored_config(), "");
  EXPECT_FALSE(flag(f.call("external_translation_config"), "has_endpoint"));
}

TEST(ExternalTranslation, AbsentOrNullKeyKeepsTheStoredKeyAndBlanksRemoveIt) {
  auto store = std::make_shared<FakeCredentialStore>();
  ExternalFixture f(store);
  ASSERT_TRUE(flag(f.call("set_external_translation_endpoint",
                          endpoint_args("openai", "https://a/v1", "m", "\" k1 \"")),
                   "has_key"));
  // The key arrived as " k1 " and is stored without its blanks.
  EXPECT_EQ(store->secret(kService, kAccount), "{\"url\":\"https://a/v1\",\"key\":\"k1\"}");
  EXPECT_TRUE(flag(
      f.call("set_external_translation_endpoint", endpoint_args("openai", "https://b/v1", "m", "")),
      "has_key"));
  EXPECT_TRUE(flag(f.call("set_external_translation_endpoint",
                          endpoint_args("openai", "https://b/v1", "m", "null")),
                   "has_key"));
  // The address was replaced while k1 survived two saves, one without apiKey and one with null.
  EXPECT_EQ(store->secret(kService, kAccount), "{\"url\":\"https://b/v1\",\"key\":\"k1\"}");
  for (const std::string blank : {"\"\"", "\" \xE3\x80\x80\""}) {
    // The key is stored again on each turn, because the turn before removed it. Otherwise the
    // second blank value would have nothing to remove.
    ASSERT_TRUE(flag(f.call("set_external_translation_endpoint",
                            endpoint_args("openai", "https://b/v1", "m", "\"k2\"")),
                     "has_key"));
    EXPECT_FALSE(flag(f.call("set_external_translation_endpoint",
                             endpoint_args("openai", "https://b/v1", "m", blank)),
                      "has_key"))
        << blank;
  }
}

TEST(ExternalTranslation, StoredRecordsThatDoNotReadGiveTheDefaults) {
  struct Case {
    std::string stored;
    ExternalConfig expected;
  };
  // A record is read whole or not at all: a repeated field, a field of the wrong type or text
  // after the end gives the defaults for everything, so the provider openai beside "yes" is lost
  // too. Blanks at the end, unknown fields and missing fields are accepted, and what is missing
  // takes its default. A list is read by position as enabled, provider and model, and the model
  // may be left out.
  const std::vector<Case> cases = {
      {"not json", {}},
      {"\"text\"", {}},
      {"{\"enabled\":true,\"enabled\":false}", {}},
      {"{\"enabled\":\"yes\",\"provider\":\"openai\"}", {}},
      {"{\"enabled\":true} x", {}},
      {"{\"enabled\":true}  ", {true, "ollama", ""}},
      {"{\"provider\":\"anthropic\",\"other\":[1,2]}", {false, "anthropic", ""}},
      {"[true,\"deepseek\"]", {true, "deepseek", ""}},
      {"[true,\"deepseek\",\"m\"]", {true, "deepseek", "m"}},
      {"[]", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_external_config(c.stored), c.expected) << c.stored;

  // Through the commands: a stored string reads as the default record, and
  // the next save overwrites it; an unknown provider reports local.
  ExternalFixture f(std::make_shared<FakeCredentialStore>());
  f.store_raw_config("\"broken\"");
  EXPECT_EQ(member(f.call("external_translation_config"), "provider"), "ollama");
  f.call("set_external_translation_endpoint", endpoint_args("openai", "https://a/v1", "m", ""));
  EXPECT_EQ(parse_external_config(f.stored_config()), (ExternalConfig{false, "openai", "m"}));
  f.store_raw_config("{\"provider\":\"other\"}");
  const std::string other = f.call("external_translation_config");
  // Reading keeps a provider name that the save command would refuse, so an unknown stored name is
  // shown and not replaced by the default.
  EXPECT_EQ(member(other, "provider"), "other");
  EXPECT_TRUE(flag(other, "local"));
}

TEST(ExternalTranslation, FailingCredentialStores) {
  // Writes fail: the save is refused and nothing is stored anywhere.
  auto store = std::make_shared<FakeCredentialStore>();
  store->fail_write = true;
  ExternalFixture f(store);
  EXPECT_EQ(f.call("set_external_translation_endpoint",
                   endpoint_args("openai", "https://a/v1", "m", "\"k\"")),
            "err EXTERNAL_STORAGE");
  // Shows that a failed write of the secret leaves no catalogue record that would describe an
  // endpoint without its address.
  EXPECT_EQ(f.stored_config(), "");
  EXPECT_FALSE(store->secret(kService, kAccount).has_value());

  // The entry cannot be opened: the save is refused the same way.
  auto closed = std::make_shared<FakeCredentialStore>();
  closed->fail_open = true;
  ExternalFixture c(closed);
  EXPECT_EQ(c.call("set_external_translation_endpoint",
                   endpoint_args("openai", "https://a/v1", "m", "\"k\"")),
            "err EXTERNAL_STORAGE");
  EXPECT_EQ(c.stored_config(), "");

  // Reads fail: the endpoint reads empty.
  auto locked = std::make_shared<FakeCredentialStore>();
  // The entry is a complete and valid record, so the empty answer below can come only from the
  // failing read.
  locked->put(kService, kAccount, "{\"url\":\"https://a/v1\",\"key\":\"k\"}");
  locked->fail_read = true;
  ExternalFixture g(locked);
  EXPECT_FALSE(flag(g.call("external_translation_config"), "has_endpoint"));
  // An address that cannot be read counts as none, so translation cannot be switched on with it.
  EXPECT_EQ(g.call("set_external_translation_enabled", "{\"enabled\":true}"),
            "err EXTERNAL_ENDPOINT_REQUIRED");

  // A secret that is not the record reads empty.
  auto odd = std::make_shared<FakeCredentialStore>();
  // This is a bare address where the commands expect a JSON object with url and key. It is not
  // taken as the address.
  odd->put(kService, kAccount, "https://a/v1");
  ExternalFixture h(odd);
  EXPECT_FALSE(flag(h.call("external_translation_config"), "has_endpoint"));

  // No store at all: reads are empty, saves fail, clearing still works.
  ExternalFixture none(nullptr);
  EXPECT_EQ(none.call("set_external_translation_endpoint",
                      endpoint_args("ollama", "http://127.0.0.1:11434/v1", "m", "")),
            "err EXTERNAL_STORAGE");
  EXPECT_FALSE(flag(none.call("clear_external_translation_endpoint"), "has_endpoint"));
}

TEST(ExternalTranslation, KeyAppearsInNoAnswerLogOrCatalogueByte) {
  // An unusual string, so finding it anywhere means that the key itself got there and not some
  // similar text.
  const std::string key = "sk-test-4711";
  auto store = std::make_shared<FakeCredentialStore>();
  ExternalFixture f(store);
  ::testing::internal::CaptureStderr();
  std::vector<std::string> answers;
  answers.push_back(f.call("set_external_translation_endpoint",
                           endpoint_args("openai", "https://a/v1", "m", "\"" + key + "\"")));
  answers.push_back(f.call("set_external_translation_enabled", "{\"enabled\":true}"));
  answers.push_back(f.call("external_translation_config"));
  // Ends the capture, so each command whose log lines matter has to run before it.
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Without a stored key the searches below would succeed for the wrong reason.
  ASSERT_TRUE(flag(answers.back(), "has_key"));
  for (const std::string& answer : answers) EXPECT_EQ(answer.find(key), std::string::npos);
  EXPECT_EQ(log.find(key), std::string::npos);
  EXPECT_EQ(f.stored_config().find(key), std::string::npos);
  // Every file of the catalogue (main file, write-ahead log, shared memory).
  for (const auto& file : std::filesystem::directory_iterator(f.dir.path())) {
    if (!file.is_regular_file()) continue;
    std::ifstream in(file.path(), std::ios::binary);
    // The extra parentheses around the first argument are needed: without them the line would
    // declare a function and not a string.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(key), std::string::npos) << file.path();
  }
  // The counterpart of the searches above: the key must be present in the credential store, the
  // one place meant for it.
  EXPECT_NE(store->secret(kService, kAccount)->find(key), std::string::npos);
}

TEST(ExternalTranslation, MistypedArgumentsAreRefusedBeforeTheCommandRuns) {
  ExternalFixture f(std::make_shared<FakeCredentialStore>());
  // A missing argument and one of the wrong type are both refused. Only the start is compared,
  // since the wording is not the subject here.
  EXPECT_TRUE(f.call("set_external_translation_enabled", "{}").starts_with("err "));
  EXPECT_TRUE(f.call("set_external_translation_endpoint",
                     "{\"provider\":\"openai\",\"endpointUrl\":1,\"model\":\"m\"}")
                  .starts_with("err "));
  // The second call had a valid provider and model, so an empty record shows that nothing was
  // saved from the usable part of the arguments.
  EXPECT_EQ(f.stored_config(), "");
}

}  // namespace
}  // namespace corvale::commands
