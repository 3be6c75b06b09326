// Sessions over the real runtime with the tiny models: what a graph tells,
// runs with f32 and i64 tensors against outputs computed from the same
// weights, and the runtime's own texts for files and runs it rejects.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "inference/onnx/session.h"
#include "inference/onnx/test_models.h"
#include "support/files.h"

namespace corvale::inference {
namespace {

using records::ExecutionProvider;
using records::InferenceError;
using records::InferenceErrorKind;
using E = TensorElement;

// The tests share one folder, one loaded runtime and one set of model files for the whole process.
// Each test builds its own sessions from those files.
class OnnxSessionTest : public ::testing::Test {
 protected:
  // The first call loads the runtime and makes the models, later calls return the same state. A
  // fatal failure here keeps the test body from running, so a broken setup shows its stored text
  // in each test instead of crashing in a session.
  void SetUp() override { ASSERT_EQ(testing::loaded_models().failure, ""); }
  static std::string model(const std::string& name) {
    return testing::loaded_models().folder + "/" + name + ".onnx";
  }
  // ASSERT macros need a function that returns void, so a failed build is reported with EXPECT.
  // The session is moved out of the result and belongs to the caller.
  static ModelSession build(const std::string& name) {
    auto session = build_onnx_session(model(name), ExecutionProvider::Cpu);
    EXPECT_TRUE(session.ok()) << records::to_string(session.error());
    return std::move(*session);
  }
};

// x [rows, k] @ w [k, cols], row-major.
std::vector<float> matmul(const std::vector<float>& x, const std::vector<float>& w, int k,
                          int cols) {
  // The row count follows from the length: 6 values with k = 3 are 2 rows. The length must be a
  // multiple of k, since the division drops a remainder.
  const size_t rows = x.size() / static_cast<size_t>(k);
  std::vector<float> y(rows * static_cast<size_t>(cols), 0.0f);
  for (size_t r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      for (int i = 0; i < k; ++i) y[r * cols + c] += x[r * k + i] * w[i * cols + c];
  return y;
}

TEST_F(OnnxSessionTest, TheMatMulModelReturnsTheExpectedNumbers) {
  ModelSession session = build("matmul");
  const std::vector<float> x{1, 2, 3, -4, 0.5f, 8};
  // The tensor holds a span over `x` and no copy, so the vector has to outlive the run.
  const InputTensor inputs[] = {{"x", {2, 3}, std::span<const float>(x)}};
  auto outputs = session.run(inputs);
  ASSERT_TRUE(outputs.ok()) << records::to_string(outputs.error());
  ASSERT_EQ(outputs->size(), 1u);
  EXPECT_EQ((*outputs)[0].shape, (std::vector<int64_t>{2, 2}));
  // Exact comparison works because the weights are multiples of 0.25 and the sums are exact in a
  // float. The 3 x 2 weights are -0.75, -0.5, -0.25, 0, 0.25, 0.5, so the first row gives -0.75 -
  // 0.5 + 0.75 = -0.5 and -0.5 + 0 + 1.5 = 1.
  EXPECT_EQ(std::get<std::vector<float>>((*outputs)[0].values),
            matmul(x, testing::model_weights(3, 2), 3, 2));
  // The same session runs again with another batch size.
  const std::vector<float> one{0, 0, 1};
  // The row 0, 0, 1 picks out the last weight row, so the result is 0.25 and 0.5.
  const InputTensor again[] = {{"x", {1, 3}, std::span<const float>(one)}};
  EXPECT_EQ(std::get<std::vector<float>>(session.run(again).value()[0].values),
            matmul(one, testing::model_weights(3, 2), 3, 2));
}

// The graphs of the models later engines take, as a session reports them:
// names, element types, and -1 for every free dimension.
TEST_F(OnnxSessionTest, SessionsDescribeTheirGraphs) {
  const struct {
    const char* model;
    const char* input;
    TensorDescription in;
    const char* output;
    TensorDescription out;
  } cases[] = {
      {"matmul", "x", {E::Float32, {-1, 3}}, "y", {E::Float32, {-1, 2}}},
      {"wd14", "input", {E::Float32, {-1, 448, 448, 3}}, "output", {E::Float32, {-1, 4}}},
      {"ocr_detector", "x", {E::Float32, {-1, 3, -1, -1}}, "maps", {E::Float32, {-1, 1, -1, -1}}},
      {"ocr_recognizer", "x", {E::Float32, {-1, 3, 48, -1}}, "probs", {E::Float32, {-1, -1, 4}}},
      {"vision_encoder",
       "pixel_values",
       {E::Float32, {1, 3, 224, 224}},
       "pooler_output",
       {E::Float32, {1, 8}}},
      {"text_encoder", "input_ids", {E::Int64, {1, 64}}, "pooler_output", {E::Float32, {1, 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    ModelSession session = build(c.model);
    // Comparing whole vectors also fixes the count: each of these graphs has exactly one input and
    // one output.
    EXPECT_EQ(session.input_names(), std::vector<std::string>{c.input});
    EXPECT_EQ(session.inputs(), std::vector<TensorDescription>{c.in});
    EXPECT_EQ(session.output_names(), std::vector<std::string>{c.output});
    EXPECT_EQ(session.outputs(), std::vector<TensorDescription>{c.out});
  }
}

TEST_F(OnnxSessionTest, A64BitIntegerInputRuns) {
  ModelSession session = build("text_encoder");
  std::vector<int64_t> ids(64, 0);
  // The ids cycle through 0 to 4, so neighbouring positions differ and ids read in a wrong order
  // would change the sums.
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int64_t>(i % 5);
  const InputTensor inputs[] = {{"input_ids", {1, 64}, std::span<const int64_t>(ids)}};
  auto outputs = session.run(inputs);
  ASSERT_TRUE(outputs.ok()) << records::to_string(outputs.error());
  const std::vector<float> as_floats(ids.begin(), ids.end());
  EXPECT_EQ((*outputs)[0].shape, (std::vector<int64_t>{1, 8}));
  const auto& got = std::get<std::vector<float>>((*outputs)[0].values);
  const std::vector<float> want = matmul(as_floats, testing::model_weights(64, 8), 64, 8);
  ASSERT_EQ(got.size(), want.size());
  // These sums have 64 terms, and the comparison allows a few units in the last place instead of
  // asking for equal bits.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
}

TEST_F(OnnxSessionTest, TheTaggerBuilderRunsTheTaggerContract) {
  auto session = build_wd14_session(model("wd14"), ExecutionProvider::Cpu);
  ASSERT_TRUE(session.ok()) << records::to_string(session.error());
  // Every pixel (r, g, b) = (255, 0, 51): the means are the values themselves.
  std::vector<float> pixels;
  pixels.reserve(448 * 448 * 3);
  // With every pixel alike, the mean over the picture is the pixel itself, and the expected value
  // needs only one 1 x 3 row instead of 448 * 448 of them.
  for (int i = 0; i < 448 * 448; ++i) pixels.insert(pixels.end(), {255.0f, 0.0f, 51.0f});
  const InputTensor inputs[] = {{"input", {1, 448, 448, 3}, std::span<const float>(pixels)}};
  auto outputs = session->run(inputs);
  ASSERT_TRUE(outputs.ok()) << records::to_string(outputs.error());
  const std::vector<float> logits =
      matmul({255.0f, 0.0f, 51.0f}, testing::model_weights(3, 4), 3, 4);
  const auto& got = std::get<std::vector<float>>((*outputs)[0].values);
  ASSERT_EQ(got.size(), 4u);
  // The output is the sigmoid of the logits, here -216.75, -140.25, -63.75 and 12.75. For the
  // first two the float exponential overflows to infinity, and 1 / (1 + infinity) gives the 0 that
  // is wanted.
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], 1.0 / (1.0 + std::exp(-logits[i])), 1e-5) << i;
}

TEST_F(OnnxSessionTest, RejectedModelFilesAndRunsGiveTheRuntimesText) {
  const std::string folder = testing::loaded_models().folder;
  std::string noise;
  // The bytes come from a fixed formula, so the file is the same in every run. The largest
  // product, 4095 * 7919, stays well inside an int.
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 7919 + 13) % 251));
  corvale::testing::write_file(folder + "/noise.onnx", noise);
  for (const std::string& path : {folder + "/missing.onnx", folder + "/noise.onnx"}) {
    // Both builders have the same signature, so one loop over function pointers holds them to the
    // same error kind and code.
    for (auto build : {&build_onnx_session, &build_wd14_session}) {
      auto session = build(path, ExecutionProvider::Cpu);
      ASSERT_FALSE(session.ok()) << path;
      EXPECT_EQ(session.error().kind, InferenceErrorKind::OnnxInference);
      EXPECT_EQ(records::inference_error_code(session.error()), "onnx_failed");
      EXPECT_NE(session.error().message, "") << path;
    }
  }
  EXPECT_NE(build_onnx_session(folder + "/missing.onnx", ExecutionProvider::Cpu)
                .error()
                .message.find("missing.onnx"),
            std::string::npos);

  ModelSession session = build("matmul");
  const std::vector<float> x{1, 2, 3};
  const InputTensor wrong_name[] = {{"nope", {1, 3}, std::span<const float>(x)}};
  // The shape {3, 1} still describes three values, so the element count agrees with the data and
  // only the axis of length 3 is wrong.
  const InputTensor wrong_shape[] = {{"x", {3, 1}, std::span<const float>(x)}};
  for (std::span<const InputTensor> inputs :
       {std::span<const InputTensor>(wrong_name), std::span<const InputTensor>(wrong_shape)}) {
    auto outputs = session.run(inputs);
    ASSERT_FALSE(outputs.ok());
    EXPECT_EQ(outputs.error().kind, InferenceErrorKind::OnnxInference);
    EXPECT_NE(outputs.error().message, "");
  }
}

TEST_F(OnnxSessionTest, ARunForNamedOutputsGivesThoseInTheOrderAsked) {
  ModelSession session = build("wd14_two");
  // The graph's own order is fixed first, because the swapped request below proves something only
  // if it differs from this order.
  ASSERT_EQ(session.output_names(), (std::vector<std::string>{"output", "logits"}));
  const std::vector<float> pixels(448 * 448 * 3, 0.5f);
  const InputTensor inputs[] = {{"input", {1, 448, 448, 3}, std::span<const float>(pixels)}};
  // A constant picture of 0.5 has 0.5 as each channel mean, so the logits are half the column sums
  // of the weights: -0.5, -0.125, 0.25 and -0.25.
  const std::vector<float> logits = matmul({0.5f, 0.5f, 0.5f}, testing::model_weights(3, 4), 3, 4);

  const std::string only_logits[] = {"logits"};
  auto one = session.run(inputs, only_logits);
  ASSERT_TRUE(one.ok()) << records::to_string(one.error());
  // Asking for one name gives one tensor, and index 0 then means the first name asked for, not the
  // first output of the graph.
  ASSERT_EQ(one->size(), 1u);
  const auto& got = std::get<std::vector<float>>((*one)[0].values);
  ASSERT_EQ(got.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], logits[i], 1e-6) << i;

  const std::string swapped[] = {"logits", "output"};
  auto both = session.run(inputs, swapped);
  ASSERT_TRUE(both.ok()) << records::to_string(both.error());
  ASSERT_EQ(both->size(), 2u);
  // The logits now come first and must equal those of the earlier run bit for bit. The second
  // tensor is their sigmoid, for the first value 1 / (1 + e^0.5), about 0.378.
  EXPECT_EQ(std::get<std::vector<float>>((*both)[0].values), got);
  EXPECT_NEAR(std::get<std::vector<float>>((*both)[1].values)[0], 1 / (1 + std::exp(-logits[0])),
              1e-6);

  // A name the graph lacks is the runtime's own refusal, naming it.
  const std::string absent[] = {"pooler_output"};
  auto refused = session.run(inputs, absent);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, InferenceErrorKind::OnnxInference);
  EXPECT_NE(refused.error().message.find("pooler_output"), std::string::npos)
      << refused.error().message;
}

TEST_F(OnnxSessionTest, ALaterLoadWithAnotherPathKeepsTheFirstLibrary) {
  const testing::LoadedModels& loaded = testing::loaded_models();
  // The copy is a valid runtime in an allowed folder, so the load has no reason to fail. What is
  // tested is that success does not mean a switch.
  const std::string other = testing::copy_runtime(loaded.folder, "libonnxruntime-other.so.1");
  EXPECT_TRUE(load_onnx_runtime(other, {loaded.folder}).ok());
  // The library in use is reported by its resolved path, so the expected path is resolved as well
  // before the two are compared.
  EXPECT_EQ(onnx_runtime_in_use(), std::filesystem::canonical(loaded.runtime).string());
  // The count covers the whole process: one open by the shared setup and none by the second load.
  EXPECT_EQ(onnx_runtime_library_opens(), 1u);
  EXPECT_TRUE(build_onnx_session(model("matmul"), ExecutionProvider::Cpu).ok());
}

}  // namespace
}  // namespace corvale::inference
