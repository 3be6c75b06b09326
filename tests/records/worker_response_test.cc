// The image-tagging worker's replies and the cut of failure texts.
#include <gtest/gtest.h>

#include <string>

#include "records/failure_text.h"
#include "records/inference_error.h"
#include "records/worker_response.h"

namespace corvale::records {
namespace {

ProcessorInfo tagger_identity() {
  ProcessorInfo p;
  p.id = "wd14-convnextv2-v2";
  p.engine = "onnx";
  p.model_name = "wd-v1-4-convnextv2-tagger-v2";
  p.model_revision = "v2.0";
  p.license_spdx = "Apache-2.0";
  p.config_digest = std::string(64, 'e');
  p.provider = "cuda+cpu";
  p.precision = "f32";
  p.manifest_json = "{\"Onnx\":{}}";
  return p;
}

TEST(WorkerResponse, GoldensAndRoundTrip) {
  struct Case {
    WorkerResponse response;
    std::string text;
  };
  const Case cases[] = {
      {vision::Pong{}, "\"Pong\""},
      {vision::Configured{tagger_identity()},
       "{\"Configured\":{\"processor\":" + json::to_json(tagger_identity()) + "}}"},
      {vision::InitializationFailed{"model_missing", "model pack unavailable: x"},
       "{\"InitializationFailed\":{\"error_code\":\"model_missing\","
       "\"message\":\"model pack unavailable: x\"}}"},
      {vision::TaggingSuccess{-12, {{"1girl", 9876}, {"猫 \"cat\"", 10001}}, 35},
       "{\"TaggingSuccess\":{\"task_id\":-12,\"tags\":[[\"1girl\",9876],"
       "[\"猫 \\\"cat\\\"\",10001]],\"elapsed_ms\":35}}"},
      {vision::TaggingSuccess{4, {}, 0},
       "{\"TaggingSuccess\":{\"task_id\":4,\"tags\":[],\"elapsed_ms\":0}}"},
      {vision::TaskFailed{4, "test_disabled", "crash injection is disabled"},
       "{\"TaskFailed\":{\"task_id\":4,\"error_code\":\"test_disabled\","
       "\"message\":\"crash injection is disabled\"}}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write_worker_response(c.response), c.text);
    auto back = parse_worker_response(c.text);
    ASSERT_TRUE(back.ok()) << c.text << ": " << back.error().to_string();
    EXPECT_EQ(*back, c.response) << c.text;
  }
}

TEST(WorkerResponse, AcceptedForms) {
  struct Case {
    const char* text;
    WorkerResponse expected;
  };
  const Case cases[] = {
      {"{\"Pong\":null}", vision::Pong{}},
      {" \"Pong\" \n", vision::Pong{}},
      {"{\"TaskFailed\":[7,\"video_io\",\"short read\"]}",
       vision::TaskFailed{7, "video_io", "short read"}},
      {"{\"TaggingSuccess\":{\"elapsed_ms\":1,\"x\":[1,{}],\"tags\":[[\"a\",0]],\"task_id\":2}}",
       vision::TaggingSuccess{2, {{"a", 0}}, 1}},
  };
  for (const Case& c : cases) {
    auto r = parse_worker_response(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().to_string();
    EXPECT_EQ(*r, c.expected) << c.text;
  }
}

TEST(WorkerResponse, RefusedForms) {
  const std::string names =
      "expected one of `Pong`, `Configured`, `InitializationFailed`, `TaggingSuccess`, "
      "`TaskFailed`";
  auto tagging = [](std::string tags) {
    return "{\"TaggingSuccess\":{\"task_id\":1,\"tags\":" + tags + ",\"elapsed_ms\":1}}";
  };
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"{\"Pong\":{}}", "invalid type: map, expected unit"},
      {"\"Configured\"", "invalid type: unit variant, expected struct variant"},
      {"\"Ping\"", "unknown variant `Ping`, " + names},
      {"{\"Pong\":null,\"Configured\":null}", "expected value"},
      {tagging("[[\"a\",4294967296]]"), "invalid value: integer `4294967296`, expected u32"},
      {tagging("[[\"a\",-1]]"), "invalid value: integer `-1`, expected u32"},
      {tagging("[[\"a\",0.5]]"), "invalid type: floating point `0.5`, expected u32"},
      {tagging("[[\"a\"]]"), "invalid length 1, expected a tuple of size 2"},
      {tagging("[[\"a\",1,2]]"), "trailing characters"},
      {"{\"TaskFailed\":{\"task_id\":9223372036854775808,\"error_code\":\"a\",\"message\":\"b\"}}",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"{\"TaskFailed\":[7,\"video_io\"]}",
       "invalid length 2, expected struct variant WorkerResponse::TaskFailed with 3 elements"},
      {"{\"InitializationFailed\":{\"error_code\":\"a\"}}", "missing field `message`"},
      {"\"Pong\"x", "trailing characters"},
  };
  for (const Case& c : cases) {
    auto r = parse_worker_response(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

TEST(WorkerResponse, FailureTextsAreCutTo2048Characters) {
  std::string long_text;
  for (int i = 0; i < 3000; ++i) long_text += (i % 2 ? "ア" : "b");
  const std::string expected = cut_failure_text(long_text);
  for (const WorkerResponse& w :
       {WorkerResponse{vision::InitializationFailed{"onnx_failed", long_text}},
        WorkerResponse{vision::TaskFailed{1, "onnx_failed", long_text}}}) {
    auto back = parse_worker_response(write_worker_response(w));
    ASSERT_TRUE(back.ok());
    const std::string& message = back->index() == 2
                                     ? std::get<vision::InitializationFailed>(*back).message
                                     : std::get<vision::TaskFailed>(*back).message;
    EXPECT_EQ(message, expected);
  }
}

TEST(FailureText, CutsWholeCharacters) {
  struct Case {
    std::string text;
    size_t max;
    std::string expected;
  };
  const Case cases[] = {
      {std::string(3000, 'x'), 2048, std::string(2048, 'x')},
      {std::string(2048, 'x'), 2048, std::string(2048, 'x')},
      {"", 2048, ""},
      {"aé語😀z", 4, "aé語😀"},
      {"aé語😀z", 3, "aé語"},
      {"😀😀", 1, "😀"},
  };
  for (const Case& c : cases) EXPECT_EQ(cut_failure_text(c.text, c.max), c.expected) << c.text;

  std::string mixed;
  for (int i = 0; i < 1500; ++i) mixed += "é語";  // 3000 characters, 7500 bytes
  const std::string cut = cut_failure_text(mixed);
  std::string expected;
  for (int i = 0; i < 1024; ++i) expected += "é語";
  EXPECT_EQ(cut, expected);
}

// A failed task's code is read back into its kind once, from the codes the
// worker writes: each engine kind's code gives that kind again, and only the
// inference failure and a changed file are faults of their own.
TEST(WorkerResponse, TaskFailureCodesReadBackIntoTheirKinds) {
  for (InferenceErrorKind kind :
       {InferenceErrorKind::ModelPackUnavailable, InferenceErrorKind::NativeRuntimeUnavailable,
        InferenceErrorKind::ModelPackIntegrityMismatch,
        InferenceErrorKind::InvalidModelConfiguration, InferenceErrorKind::ImageDecode,
        InferenceErrorKind::OnnxInference, InferenceErrorKind::TestInferenceDisabled}) {
    EXPECT_EQ(inference_error_kind(inference_error_code(kind)), kind) << inference_error_code(kind);
  }
  using vision::TaskFault;
  const std::pair<std::string, TaskFault> codes[] = {
      {"file_changed", TaskFault::FileChanged}, {"onnx_failed", TaskFault::InferenceFailed},
      {"decode_failed", TaskFault::Other},      {"not_configured", TaskFault::Other},
      {"ONNX_FAILED", TaskFault::Other},        {"", TaskFault::Other},
  };
  for (const auto& [code, fault] : codes) EXPECT_EQ(vision::task_fault(code), fault) << code;
  EXPECT_EQ(inference_error_kind("worker_crash"), std::nullopt);
  EXPECT_EQ(inference_error_kind(""), std::nullopt);
}

}  // namespace
}  // namespace corvale::records
