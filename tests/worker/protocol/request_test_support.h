// Shared pieces of the request reader tests: sample configurations and the
// message of a refused read.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/result.h"
#include "json/json.h"
#include "records/audio_config.h"
#include "records/ocr_config.h"
#include "records/tagger_config.h"

namespace corvale::worker::testing {

// The message of a refusal, without its position; "" when the read worked.
template <class T>
std::string refusal(const Result<T, json::JsonError>& result) {
  // Because success gives "", a test can compare one string for either outcome, provided that the
  // refusal it expects has a message.
  return result ? std::string() : result.error().message;
}

// Every case's `body` reads as its `want`.
template <class Case, size_t N, class Parse>
void expect_each_reads(const Case (&cases)[N], Parse parse) {
  for (const auto& c : cases) {
    auto got = parse(c.body);
    // ASSERT returns from this helper, not from the calling test: the first refused body ends its
    // table, and the test goes on after the call. A wrong value below is only recorded, and the
    // loop continues.
    ASSERT_TRUE(got) << c.body << ": " << got.error().to_string();
    EXPECT_EQ(*got, c.want) << c.body;
  }
}

// Every case's `body` is refused with `message`, at a position.
template <class Case, size_t N, class Parse>
void expect_each_refused(const Case (&cases)[N], Parse parse) {
  for (const auto& c : cases) {
    auto got = parse(c.body);
    // A body that is read by mistake yields "" here and fails against its expected message, and
    // the remaining cases still run.
    EXPECT_EQ(refusal(got), c.message) << c.body;
    if (!got) {
      // Lines count from 1, so 0 would mean that the error carries no position.
      EXPECT_GT(got.error().line, 0u) << c.body;
    }
  }
}

// The sample is built anew for each call, so a test may change its copy without affecting others.
inline records::ModelConfig model_config() {
  records::ModelConfig m;
  m.model_path = "/models/tagger.onnx";
  m.tags_path = "/models/tags.csv";
  m.runtime_path = "/rt/libonnxruntime.so.1";
  m.model_sha256 = std::string(64, 'a');
  m.tags_sha256 = std::string(64, 'b');
  m.model_revision = "v3";
  m.license_spdx = "Apache-2.0";
  m.provider = records::ExecutionProvider::DirectMl;
  m.channel_order = records::ChannelOrder::Rgb;
  m.thresholds.default_bp = 4000;
  // The category keys are the two ends of the unsigned 32-bit range, 0 and 4294967295.
  m.thresholds.by_category = {{0, 3000}, {4294967295u, 9}};
  // The second tag contains quotes and so needs escaping when used as a JSON key.
  m.thresholds.by_tag = {{"1girl", 5000}, {"\"quoted\"", 1}};
  return m;
}

// The three digests differ from each other, so a mix-up between the files shows in a comparison.
inline records::OcrModelConfig ocr_model_config() {
  records::OcrModelConfig m;
  m.detection_path = "/m/det.onnx";
  m.detection_sha256 = "d";
  m.recognition_path = "/m/rec.onnx";
  m.recognition_sha256 = "r";
  m.dictionary_path = "/m/keys.txt";
  m.dictionary_sha256 = "k";
  m.runtime_path = "/rt/ort.so";
  m.model_revision = "ppocr-v4";
  m.license_spdx = "Apache-2.0";
  m.provider = records::ExecutionProvider::Cuda;
  m.recognition_width = 320;
  return m;
}

inline records::WhisperConfig whisper_config() {
  records::WhisperConfig w;
  w.model_path = "/m/ggml-small.bin";
  w.model_sha256 = std::string(64, 'c');
  w.language = "ja";
  w.model_revision = "small-v1";
  w.license_spdx = "MIT";
  w.decoding.beam_size = 5;
  w.decoding.initial_prompt = "";
  // 2.25 is exact in binary, so writing it as decimal text and reading it back loses nothing.
  w.decoding.entropy_thold = 2.25f;
  w.decoding.split_sentences = true;
  return w;
}

}  // namespace corvale::worker::testing
