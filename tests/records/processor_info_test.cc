// The engine identity record: its exact form, its reader and the media
// worker's acceptance of a reported identity.
#include <gtest/gtest.h>

#include <string>

#include "records/processor_info.h"

namespace corvale::records {
namespace {

// Pins the identity record from three sides: the exact bytes written, the forms its reader takes,
// and the identities check_processor_identity lets through. The tests start from sample(), so one
// changed field explains each differing result. kDigest is both the sample's config_digest and the
// digest handed to the check, which is why an unchanged sample passes. A new field in the record
// changes the golden text, the array lengths and the error messages together.
const std::string kDigest(64, 'a');

ProcessorInfo sample() {
  ProcessorInfo p;
  p.id = "ocr-ppocr-v5";
  p.engine = "onnx";
  p.model_name = "PP-OCRv5-mobile-DB-CTC";
  p.model_revision = "r1";
  p.license_spdx = "Apache-2.0";
  p.config_digest = kDigest;
  p.provider = "cpu";
  p.precision = "f32";
  // At run time this text holds two backslashes after C:, which is one backslash escaped inside
  // the manifest's own JSON.
  p.manifest_json = "{\"Onnx\":{\"a\":\"C:\\\\m\"}}";
  return p;
}

TEST(ProcessorInfo, WritesTenKeysWithManifestAsEscapedText) {
  const std::string golden =
      "{\"id\":\"ocr-ppocr-v5\",\"engine\":\"onnx\",\"model_name\":\"PP-OCRv5-mobile-DB-CTC\","
      "\"model_revision\":\"r1\",\"artifact_sha256\":null,\"license_spdx\":\"Apache-2.0\","
      "\"config_digest\":\"" +
      kDigest +
      "\",\"provider\":\"cpu\",\"precision\":\"f32\","
      "\"manifest_json\":\"{\\\"Onnx\\\":{\\\"a\\\":\\\"C:\\\\\\\\m\\\"}}\"}";
  // The manifest is written as a string, not as a nested object, so its quotes and backslashes are
  // escaped once more: the two backslashes after C: become four.
  EXPECT_EQ(json::to_json(sample()), golden);

  json::Reader r(golden);
  ProcessorInfo back;
  ASSERT_TRUE(json::read(r, back).ok());
  EXPECT_EQ(back, sample());

  // The golden text covers a null artifact_sha256; this round trip covers one that is set.
  ProcessorInfo with_artifact = sample();
  with_artifact.artifact_sha256 = std::string(64, 'b');
  auto again = json::from_json<ProcessorInfo>(json::to_json(with_artifact));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, with_artifact);
}

TEST(ProcessorInfo, ReaderForms) {
  const std::string base = json::to_json(sample());
  // Without artifact_sha256, and with an unknown key of any shape: absent.
  std::string without = base;
  // 23 is the length of the removed member with its comma. The count has to follow the text if the
  // key or its value changes.
  without.replace(without.find("\"artifact_sha256\":null,"), 23, "\"extra\":[{\"x\":1}],");
  auto r = json::from_json<ProcessorInfo>(without);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(*r, sample());
  // Writing back gives null for the absent key and drops the unknown one, so the text equals base
  // again.
  EXPECT_EQ(json::to_json(*r), base);

  // The array of the ten values.
  auto arr = json::from_json<ProcessorInfo>(
      "[\"i\",\"native\",\"m\",\"r\",null,\"MIT\",\"d\",\"cpu\",\"f32\",\"{}\"]");
  // Values are matched by position, in the order the keys are written; the fifth is the null
  // artifact_sha256.
  ASSERT_TRUE(arr.ok()) << arr.error().to_string();
  EXPECT_EQ(arr->engine, "native");
  EXPECT_FALSE(arr->artifact_sha256.has_value());

  struct Case {
    std::string text;
    std::string message;
  };
  std::string no_precision = base;
  no_precision.replace(no_precision.find("\"precision\":\"f32\","), 18, "");
  std::string null_provider = base;
  null_provider.replace(null_provider.find("\"cpu\""), 5, "null");
  std::string twice = base;
  // Index 1 is just after the opening brace, so the original id becomes the second one and raises
  // the error.
  twice.insert(1, "\"id\":\"x\",");
  // The two array cases fail differently: nine values report the length found, while an eleventh
  // value is reported as trailing characters.
  const Case cases[] = {
      {no_precision, "missing field `precision`"},
      {null_provider, "invalid type: null, expected a string"},
      {twice, "duplicate field `id`"},
      {"[\"i\",\"native\",\"m\",\"r\",null,\"MIT\",\"d\",\"cpu\",\"f32\"]",
       "invalid length 9, expected struct ProcessorInfo with 10 elements"},
      {"[\"i\",\"native\",\"m\",\"r\",null,\"MIT\",\"d\",\"cpu\",\"f32\",\"{}\",1]",
       "trailing characters"},
  };
  for (const Case& c : cases) {
    auto bad = json::from_json<ProcessorInfo>(c.text);
    ASSERT_FALSE(bad.ok()) << c.text;
    EXPECT_EQ(bad.error().message, c.message) << c.text;
  }
}

TEST(ProcessorInfo, MediaWorkerAcceptance) {
  struct Case {
    const char* what;
    void (*change)(ProcessorInfo&);
    std::string error;  // empty: accepted
  };
  // Identity failures share this one text, whereas a manifest that does not parse returns the JSON
  // error with its line and column.
  const std::string mismatch = "processor identity/config mismatch";
  const Case cases[] = {
      {"as sent", [](ProcessorInfo&) {}, ""},
      {"digest in other letter case",
       [](ProcessorInfo& p) { p.config_digest = std::string(64, 'A'); }, mismatch},
      {"id of 256 bytes", [](ProcessorInfo& p) { p.id = std::string(256, 'x'); }, ""},
      {"id of 257 bytes", [](ProcessorInfo& p) { p.id = std::string(257, 'x'); }, mismatch},
      {"empty id", [](ProcessorInfo& p) { p.id.clear(); }, mismatch},
      {"engine Whisper", [](ProcessorInfo& p) { p.engine = "Whisper"; }, mismatch},
      {"engine ONNX", [](ProcessorInfo& p) { p.engine = "ONNX"; }, mismatch},
      {"engine whisper", [](ProcessorInfo& p) { p.engine = "whisper"; }, ""},
      {"engine native", [](ProcessorInfo& p) { p.engine = "native"; }, ""},
      {"empty model name", [](ProcessorInfo& p) { p.model_name.clear(); }, mismatch},
      {"empty revision", [](ProcessorInfo& p) { p.model_revision.clear(); }, mismatch},
      {"empty licence", [](ProcessorInfo& p) { p.license_spdx.clear(); }, mismatch},
      {"empty provider", [](ProcessorInfo& p) { p.provider.clear(); }, mismatch},
      {"empty precision", [](ProcessorInfo& p) { p.precision.clear(); }, ""},
      {"manifest {}", [](ProcessorInfo& p) { p.manifest_json = "{}"; }, ""},
      {"manifest with repeated key",
       [](ProcessorInfo& p) { p.manifest_json = "{\"a\":1,\"a\":2}"; }, ""},
      {"manifest {", [](ProcessorInfo& p) { p.manifest_json = "{"; },
       "EOF while parsing an object at line 1 column 1"},
      {"empty manifest", [](ProcessorInfo& p) { p.manifest_json = ""; },
       "EOF while parsing a value at line 1 column 0"},
      {"two values", [](ProcessorInfo& p) { p.manifest_json = "{}\n[]"; },
       "trailing characters at line 2 column 1"},
      {"bad manifest and bad engine",
       [](ProcessorInfo& p) {
         // Both fields are bad here, and the expected mismatch shows that the identity result wins
         // over the manifest's parse error.
         p.manifest_json = "{";
         p.engine = "tflite";
       },
       mismatch},
  };
  for (const Case& c : cases) {
    // A fresh sample for each case keeps one change from leaking into the next.
    ProcessorInfo p = sample();
    c.change(p);
    auto r = check_processor_identity(kDigest, p);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.what << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error().message, c.error) << c.what;
    }
  }
}

}  // namespace
}  // namespace corvale::records
