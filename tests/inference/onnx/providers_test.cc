// Provider candidates, the candidate loop, and what the loaded runtime (the
// CPU build of the npm package) offers for each provider.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "inference/onnx/providers.h"
#include "inference/onnx/session.h"
#include "inference/onnx/test_models.h"

namespace corvale::inference {
namespace {

using records::ExecutionProvider;
using records::InferenceError;
using records::InferenceErrorKind;
using P = ExecutionProvider;

// A concrete provider has no fallback, not even to the CPU. Auto never appears among its own
// candidates, and CoreMl is tried only when it is configured by name.
TEST(ProviderCandidates, AutoTriesCudaDirectMlThenCpuAndAConcreteProviderOnlyItself) {
  const struct {
    P configured;
    std::vector<P> candidates;
  } cases[] = {
      {P::Auto, {P::Cuda, P::DirectMl, P::Cpu}},
      {P::Cpu, {P::Cpu}},
      {P::Cuda, {P::Cuda}},
      {P::DirectMl, {P::DirectMl}},
      {P::CoreMl, {P::CoreMl}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(provider_candidates(c.configured), c.candidates) << provider_word(c.configured);
  }
}

// Three spellings that must not be mixed: the word appears in error messages, the lower-case name
// is a separate form, and the runtime name has to match ONNX Runtime's own list exactly, since it
// is looked up there as a string.
TEST(ProviderCandidates, WordsAndNames) {
  const struct {
    P provider;
    const char* word;
    const char* name;
    const char* runtime_name;
  } cases[] = {
      {P::Cpu, "Cpu", "cpu", ""},
      {P::Auto, "Auto", "auto", ""},
      {P::Cuda, "Cuda", "cuda", "CUDAExecutionProvider"},
      {P::DirectMl, "DirectMl", "directml", "DmlExecutionProvider"},
      {P::CoreMl, "CoreMl", "coreml", "CoreMLExecutionProvider"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(provider_word(c.provider), c.word);
    EXPECT_EQ(provider_name(c.provider), c.name);
    EXPECT_EQ(runtime_provider_name(c.provider), c.runtime_name);
  }
}

TEST(FirstBuildingProvider, KeepsTheFirstThatBuildsAndReportsOnlyTheLastFailure) {
  // Makes a builder that succeeds for `works` alone and returns how many providers have been tried
  // so far. Each attempt is recorded before the outcome is decided, so the successful one counts
  // too. `tried` is captured by reference and has to be cleared between runs.
  const auto failing_until = [](P works, std::vector<P>& tried) {
    return [works, &tried](P p) -> Result<int, InferenceError> {
      tried.push_back(p);
      if (p == works) return static_cast<int>(tried.size());
      return Err{InferenceError{InferenceErrorKind::OnnxInference,
                                std::string(provider_word(p)) + " failed"}};
    };
  };
  // Has a text of its own, so it would be noticed if it took the place of a real builder's
  // failure.
  const InferenceError none{InferenceErrorKind::OnnxInference, "no provider"};
  std::vector<P> tried;
  // Cuda fails and DirectMl is the second attempt, hence `built` is 2. Cpu is missing from `tried`
  // because the loop stops at the first success.
  auto chosen = first_building_provider(P::Auto, failing_until(P::DirectMl, tried), none);
  ASSERT_TRUE(chosen.ok());
  EXPECT_EQ(chosen->provider, P::DirectMl);
  EXPECT_EQ(chosen->built, 2);
  EXPECT_EQ(tried, (std::vector<P>{P::Cuda, P::DirectMl}));

  tried.clear();
  // CoreMl is not a candidate of Auto, so all three attempts fail and the error of the last one,
  // Cpu, is returned.
  auto failed = first_building_provider(P::Auto, failing_until(P::CoreMl, tried), none);
  EXPECT_EQ(tried, (std::vector<P>{P::Cuda, P::DirectMl, P::Cpu}));
  EXPECT_EQ(failed.error(), (InferenceError{InferenceErrorKind::OnnxInference, "Cpu failed"}));

  tried.clear();
  EXPECT_EQ(
      first_building_provider(P::DirectMl, failing_until(P::Cpu, tried), none).error().message,
      "DirectMl failed");
  EXPECT_EQ(tried, (std::vector<P>{P::DirectMl}));
}

// For the tests that question the loaded runtime. `SetUp` makes sure that the load succeeded,
// without which there would be no provider list to read and no session to build.
class RuntimeProviders : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(testing::loaded_models().failure, ""); }
  std::string matmul() const { return testing::loaded_models().folder + "/matmul.onnx"; }
};

// `attachment_for` gets the list of available providers as an argument, so this test needs no
// runtime and can cover providers that the real one lacks.
TEST(ProviderAttachment, EachProviderAsTheTableSaysOrUnavailable) {
  const std::vector<std::string> all{"CUDAExecutionProvider", "DmlExecutionProvider",
                                     "CoreMLExecutionProvider", "CPUExecutionProvider"};
  const std::vector<std::string> cpu_only{"CPUExecutionProvider"};
  using Options = std::vector<std::pair<std::string, std::string>>;
  const struct {
    P provider;
    Options options;
  } attached[] = {
      {P::Cuda, {}},
      {P::DirectMl, {{"device_id", "0"}}},
      {P::CoreMl,
       {{"ModelFormat", "MLProgram"},
        {"MLComputeUnits", "CPUAndGPU"},
        {"AllowLowPrecisionAccumulationOnGPU", "0"}}},
  };
  for (const auto& c : attached) {
    SCOPED_TRACE(provider_word(c.provider));
    EXPECT_EQ(attachment_for(c.provider, all).value(), (ProviderAttachment{c.provider, c.options}));
    const auto missing = attachment_for(c.provider, cpu_only).error();
    EXPECT_EQ(records::to_string(missing),
              "ONNX inference: " + std::string(provider_word(c.provider)) +
                  " is unavailable in this runtime");
    EXPECT_EQ(records::inference_error_code(missing), "onnx_failed");
  }
  // The CPU provider is built in, so there is nothing to attach, and even an empty list is no
  // error.
  EXPECT_EQ(attachment_for(P::Cpu, {}).value(), std::nullopt);
  // Auto is refused although every provider is listed. It has to be turned into a concrete
  // candidate first, as `first_building_provider` does, and the error blames the configuration
  // rather than the runtime.
  const auto auto_error = attachment_for(P::Auto, all).error();
  EXPECT_EQ(records::to_string(auto_error),
            "invalid model configuration: Auto must be resolved before session initialization");
  EXPECT_EQ(records::inference_error_code(auto_error), "invalid_model_config");
}

// The npm package's CPU build lists CUDA, TensorRT and WebGPU beside its own
// CPU provider, but neither DirectML nor CoreML.
TEST_F(RuntimeProviders, TheRuntimeListsCudaButNotDirectMlOrCoreMl) {
  auto available = available_runtime_providers();
  ASSERT_TRUE(available.ok());
  const auto listed = [&](std::string_view name) {
    return std::find(available->begin(), available->end(), name) != available->end();
  };
  EXPECT_TRUE(listed("CPUExecutionProvider"));
  EXPECT_TRUE(listed(runtime_provider_name(P::Cuda)));
  EXPECT_FALSE(listed(runtime_provider_name(P::DirectMl)));
  EXPECT_FALSE(listed(runtime_provider_name(P::CoreMl)));
  EXPECT_EQ(apply_execution_provider(P::Cpu).value(), std::nullopt);
  // Being listed is enough to get an attachment. Whether CUDA can really be used shows only when a
  // session is built with it.
  EXPECT_EQ(apply_execution_provider(P::Cuda).value(), (ProviderAttachment{P::Cuda, {}}));
  for (P p : {P::DirectMl, P::CoreMl}) {
    EXPECT_EQ(
        records::to_string(apply_execution_provider(p).error()),
        "ONNX inference: " + std::string(provider_word(p)) + " is unavailable in this runtime");
  }
  EXPECT_EQ(apply_execution_provider(P::Auto).error().kind,
            InferenceErrorKind::InvalidModelConfiguration);
}

// Each builder, each provider: only Cpu builds on this runtime; the others
// fail with the texts of their step (CUDA, listed, fails to register with
// the runtime's text), and nothing falls back to the CPU inside one build.
TEST_F(RuntimeProviders, BuildersRefuseWhatTheRuntimeCannotAttach) {
  using Builder = Result<ModelSession, InferenceError> (*)(std::string_view, P);
  // Both builders have the same signature, so a function pointer lets one loop hold them to the
  // same rules. The Cpu build comes first and shows that the model itself is good, which leaves
  // the provider as the cause of the failures after it.
  for (Builder build : {&build_onnx_session, &build_wd14_session}) {
    EXPECT_TRUE(build(matmul(), P::Cpu).ok());
    const auto auto_error = build(matmul(), P::Auto).error();
    EXPECT_EQ(records::to_string(auto_error),
              "invalid model configuration: Auto must be resolved before session initialization");
    EXPECT_EQ(records::inference_error_code(auto_error), "invalid_model_config");
    for (P p : {P::DirectMl, P::CoreMl}) {
      const auto error = build(matmul(), p).error();
      EXPECT_EQ(records::to_string(error), "ONNX inference: " + std::string(provider_word(p)) +
                                               " is unavailable in this runtime");
      EXPECT_EQ(records::inference_error_code(error), "onnx_failed");
    }
    const auto cuda = build(matmul(), P::Cuda);
    ASSERT_FALSE(cuda.ok());
    EXPECT_EQ(cuda.error().kind, InferenceErrorKind::OnnxInference);
    // The rest of the message is the runtime's own text, so the test asks only that the provider
    // is named in it.
    EXPECT_NE(cuda.error().message.find("Cuda"), std::string::npos) << cuda.error().message;
  }
}

TEST_F(RuntimeProviders, AutoThroughTheCandidateLoopEndsOnCpuAndBuilds) {
  std::vector<P> tried;
  // The loop with a real builder: Cuda fails on registration and DirectMl on the missing list
  // entry. Both errors are dropped once Cpu builds.
  auto chosen = first_building_provider(
      P::Auto,
      [&](P p) {
        tried.push_back(p);
        return build_onnx_session(matmul(), p);
      },
      InferenceError{InferenceErrorKind::OnnxInference, "no provider"});
  ASSERT_TRUE(chosen.ok()) << records::to_string(chosen.error());
  EXPECT_EQ(chosen->provider, P::Cpu);
  EXPECT_EQ(tried, (std::vector<P>{P::Cuda, P::DirectMl, P::Cpu}));
  // Reading the input names shows that the session handed out by the loop is the one built for
  // matmul.onnx and can still be used.
  EXPECT_EQ(chosen->built.input_names(), std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace corvale::inference
