// The reply field writers and the shared string reader: exact bytes of the
// two fields inside a reply object, the string escapes, and read_string.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "json/json.h"
#include "worker/protocol/read_string.h"
#include "worker/protocol/reply_fields.h"

namespace corvale::worker {
namespace {

records::ProcessorInfo identity() {
  records::ProcessorInfo p;
  p.id = "p1";
  p.engine = "onnx";
  p.model_name = "m";
  p.model_revision = "r1";
  p.license_spdx = "MIT";
  p.config_digest = "d";
  p.provider = "Cpu";
  p.precision = "f32";
  p.manifest_json = "{\"a\":\"x\ny\"}";
  return p;
}

TEST(ReplyFields, TaskIdFirstThenTheCallersFields) {
  for (auto [id, text] : {std::pair<int64_t, const char*>{0, "0"},
                          {-1, "-1"},
                          {INT64_MAX, "9223372036854775807"},
                          {INT64_MIN, "-9223372036854775808"}}) {
    json::Writer w;
    w.begin_object();
    write_task_id_field(w, id);
    w.key("elapsed_ms");
    w.write_u64(5);
    w.end_object();
    EXPECT_EQ(w.str(), std::string("{\"task_id\":") + text + ",\"elapsed_ms\":5}");
  }
  EXPECT_EQ(std::string_view("-9223372036854775808").size(), 20u);
}

TEST(ReplyFields, ProcessorAsOnlyField) {
  json::Writer w;
  w.begin_object();
  write_processor_field(w, identity());
  w.end_object();
  EXPECT_EQ(w.str(),
            "{\"processor\":{\"id\":\"p1\",\"engine\":\"onnx\",\"model_name\":\"m\","
            "\"model_revision\":\"r1\",\"artifact_sha256\":null,\"license_spdx\":\"MIT\","
            "\"config_digest\":\"d\",\"provider\":\"Cpu\",\"precision\":\"f32\","
            "\"manifest_json\":\"{\\\"a\\\":\\\"x\\ny\\\"}\"}}");
}

TEST(ReplyFields, StringEscapes) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"a\tb\x01", "\"a\\tb\\u0001\""},
      {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
      {"\x1f\x0b", "\"\\u001f\\u000b\""},
      {"\"\\", "\"\\\"\\\\\""},
      {"\x7f/", "\"\x7f/\""},
      {"夏/é", "\"夏/é\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json::to_json(c.text), c.json);
}

TEST(ReadString, Forms) {
  struct Case {
    std::string input;
    std::string want;  // the text, or "error: " and the reader's message
  };
  const Case cases[] = {
      {" \"a\\u00e9\\n\"", "aé\n"},
      {"\"\"", ""},
      {"5", "error: invalid type: integer `5`, expected a string at line 1 column 1"},
      {"{}", "error: invalid type: map, expected a string at line 1 column 1"},
      {"", "error: EOF while parsing a value at line 1 column 0"},
      {"\"a\x01\"", "error: "},
  };
  for (const Case& c : cases) {
    json::Reader r(c.input);
    auto got = read_string(r);
    const std::string text = got ? *got : "error: " + got.error().to_string();
    if (c.want == "error: ") {
      EXPECT_TRUE(text.starts_with("error: ")) << c.input;
    } else {
      EXPECT_EQ(text, c.want) << c.input;
    }
  }
}

}  // namespace
}  // namespace corvale::worker
