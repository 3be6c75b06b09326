// The semantic worker as its client sees it: requests written as frames to
// a worker process, its replies read back. The pack lies in the data folder
// that the worker's runtime rule allows.
#include "worker/semantic/semantic_worker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/path_blob.h"
#include "semantic/config/scene_labels.h"
#include "semantic_pack.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "worker/protocol/pipe_fixture.h"
#include "worker/runner/worker_session.h"

namespace corvale::worker {
namespace {

using corvale::testing::TempDir;
using corvale::testing::write_file;
using namespace worker::testing;

// The frame carries its own length prefix, so requests joined with + form one input stream that
// the worker reads in order.
std::string request(const SemanticRequest& r) { return frame(MUST(serialize_semantic_request(r))); }

std::string image_request(const std::string& path) {
  // The path travels as the bytes of a path blob, not as text. The worker refuses a blob it cannot
  // decode, which the test with an odd byte count relies on.
  const std::string blob = scan::encode_path_blob(path);
  return request(semantic_request::Image{std::vector<uint8_t>(blob.begin(), blob.end())});
}

SemanticResponse reply(const std::string& body) { return MUST(parse_semantic_response(body)); }

std::string error_of(const std::string& body) {
  const SemanticResponse r = reply(body);
  const auto* e = std::get_if<semantic_response::Error>(&r);
  // A reply of another kind gives a marker text instead of a failure here, so the caller's
  // comparison fails and prints the first 80 bytes of the body.
  return e ? e->message : "<not an error: " + body.substr(0, 80) + ">";
}

std::vector<float> vector_of(const std::string& body) {
  const SemanticResponse r = reply(body);
  const auto* v = std::get_if<semantic_response::Vector>(&r);
  // EXPECT is used because ASSERT needs a function that returns void. The empty vector returned
  // after a failure then fails the size check of expect_near_vectors.
  EXPECT_NE(v, nullptr) << body.substr(0, 200);
  return v ? v->values : std::vector<float>{};
}

// A data folder holding a pack, and the environment that makes it the
// worker's allowed runtime folder.
struct PackFolder {
  // Members are initialised in the order they are declared, so dir has to stay ahead of folder and
  // data_home, which both take their path from it.
  TempDir dir;
  std::string folder = dir / "data/com.quillory.organizer";
  std::string runtime;
  records::semantic::Config config;
  corvale::testing::ScopedEnv models{"QUILLORY_MODELS", std::nullopt};
  corvale::testing::ScopedEnv data_home{"XDG_DATA_HOME", std::string(dir / "data")};

  PackFolder() {
    runtime = inference::testing::copy_runtime(folder);
    EXPECT_TRUE(inference::testing::make_models(folder));
    // This comes last because semantic_pack hashes the model files: they must already lie in the
    // folder, or the digests in the config would not match what the worker reads.
    config = semantic_pack(folder, runtime);
  }
};

WorkerRun run_semantic(const std::string& input) {
  return run_worker(SEMANTIC_DRIVER_PATH, {"--semantic-worker"}, input);
}

// Input that closes between frames is a normal end: status 0, no partial frame left in trailing
// and nothing on the error output.
TEST(SemanticWorker, InputClosedBeforeAnyRequestEndsWithSuccessAndNothingWritten) {
  WorkerRun run = run_semantic("");
  EXPECT_EQ(run.status, exit_code(0));
  EXPECT_TRUE(run.replies.empty());
  EXPECT_EQ(run.trailing, "");
  EXPECT_EQ(run.err, "");
}

TEST(SemanticWorker, RequestsBeforeConfigureAreRefusedAfterThePathIsRead) {
  // One byte cannot form a UTF-16 unit, while 0x61 0x00 is a whole one. Both are sent without a
  // Configure, so the two different errors show that the path is decoded before the worker looks
  // for its encoders.
  const std::string odd = request(semantic_request::Image{{0x61}});
  const std::string even = request(semantic_request::Image{{0x61, 0x00}});
  WorkerRun run = run_semantic(request(semantic_request::Text{"abc"}) +
                               request(semantic_request::Labels{}) + odd + even);
  EXPECT_EQ(run.status, exit_code(0)) << run.err;
  ASSERT_EQ(run.replies.size(), 4u) << run.err;
  EXPECT_EQ(error_of(run.replies[0]), "model not initialized");
  EXPECT_EQ(error_of(run.replies[1]), "model not initialized");
  EXPECT_EQ(error_of(run.replies[2]), "invalid scan configuration: invalid UTF-16 path BLOB");
  EXPECT_EQ(error_of(run.replies[3]), "model not initialized");
}

TEST(SemanticWorker, AFailedConfigureKeepsTheEarlierEncoders) {
  PackFolder pack;
  const std::string image = pack.dir / "white.png";
  write_file(image, png_of(6, 6, 3, [](uint32_t, uint32_t) { return std::vector<uint8_t>{255, 255, 255}; }));
  records::semantic::Config wrong = pack.config;
  // The digest of another file of the pack is well formed but does not fit the tokenizer, so the
  // refusal comes from comparing digests and names the tokenizer's path.
  wrong.tokenizer_sha256 = wrong.text_sha256;
  WorkerRun run = run_semantic(request(semantic_request::Configure{pack.config}) +
                               request(semantic_request::Text{"abc"}) +
                               request(semantic_request::Configure{wrong}) +
                               request(semantic_request::Text{"abc"}) + image_request(image));
  EXPECT_EQ(run.status, exit_code(0)) << run.err;
  ASSERT_EQ(run.replies.size(), 5u) << run.err;
  EXPECT_EQ(run.replies[0], "\"Ready\"");
  expect_near_vectors(vector_of(run.replies[1]), text_vector("abc"), "first text");
  EXPECT_EQ(error_of(run.replies[2]), "model pack integrity mismatch: " + pack.config.tokenizer_path);
  // The failed Configure must not have touched the encoders in use: both the text and the image
  // encoder still answer with the vectors of the first pack.
  expect_near_vectors(vector_of(run.replies[3]), text_vector("abc"), "text after the failure");
  // A picture that is white all over must reach the encoder as 1.0 in each channel, so the
  // expected vector does not depend on how the picture is resized.
  expect_near_vectors(vector_of(run.replies[4]), image_vector({1.0, 1.0, 1.0}), "image");
}

TEST(SemanticWorker, AFailedRuntimeLoadIsTriedAgainAndTheFirstLoadedRuntimeStays) {
  PackFolder pack;
  // Files inside the allowed folder that are no runtime library.
  const std::string not_a_library = pack.folder + "/libnothing.so";
  write_file(not_a_library, "no library here");
  records::semantic::Config broken = pack.config, other = pack.config;
  broken.runtime_path = not_a_library;
  // This file exists in the allowed folder but is no library. It can be answered with Ready only
  // if the worker keeps the runtime it has already loaded and does not load the new path.
  other.runtime_path = pack.folder + "/tokenizer.json";
  WorkerRun run = run_semantic(
      request(semantic_request::Configure{broken}) + request(semantic_request::Text{"abc"}) +
      request(semantic_request::Configure{pack.config}) +
      request(semantic_request::Configure{other}) + request(semantic_request::Text{"abc"}));
  EXPECT_EQ(run.status, exit_code(0)) << run.err;
  ASSERT_EQ(run.replies.size(), 5u) << run.err;
  EXPECT_TRUE(error_of(run.replies[0]).starts_with("native ONNX runtime unavailable: "))
      << run.replies[0];
  // The first Configure failed before any encoders existed, so there are none to fall back on,
  // unlike after a failure that follows a good Configure.
  EXPECT_EQ(error_of(run.replies[1]), "model not initialized");
  EXPECT_EQ(run.replies[2], "\"Ready\"");
  EXPECT_EQ(run.replies[3], "\"Ready\"");
  expect_near_vectors(vector_of(run.replies[4]), text_vector("abc"), "text");
}

TEST(SemanticWorker, LabelsAreTheTwelvePromptsInTableOrder) {
  PackFolder pack;
  WorkerRun run = run_semantic(request(semantic_request::Configure{pack.config}) +
                               request(semantic_request::Labels{}) +
                               request(semantic_request::Labels{}));
  EXPECT_EQ(run.status, exit_code(0)) << run.err;
  ASSERT_EQ(run.replies.size(), 3u) << run.err;
  const std::vector<float> rows = vector_of(run.replies[1]);
  // Twelve prompts of 768 values each, 12 x 768 = 9,216, come back as one flat vector.
  ASSERT_EQ(rows.size(), 9'216u);
  const auto& labels = semantic::scene_labels();
  // Pinning the first and last prompt catches a reordered table, which the loop below would miss
  // because it takes its expected rows from the same table.
  ASSERT_EQ(labels.front().prompt, "a real world photograph taken with a camera");
  ASSERT_EQ(labels.back().prompt, "a photograph of the ocean and beach");
  for (size_t i = 0; i < labels.size(); ++i) {
    // Row i covers the values from i x 768 up to (i + 1) x 768, so row 1 is 768 to 1,535.
    const std::vector<float> row(rows.begin() + i * kDim, rows.begin() + (i + 1) * kDim);
    expect_near_vectors(row, text_vector(std::string(labels[i].prompt)), labels[i].key.data());
  }
  // The whole bodies are compared, so a repeated Labels request must give the same bytes, not just
  // nearby values.
  EXPECT_EQ(run.replies[2], run.replies[1]);
}

TEST(SemanticWorker, LabelsWithABrokenTextModelAnswerTheFirstPromptsError) {
  PackFolder pack;
  // The file has to be written before semantic_pack hashes it. Its digest then matches, Configure
  // answers Ready, and the broken model shows only when a text is embedded.
  write_file(pack.folder + "/junk.onnx", "not a model");
  const records::semantic::Config config =
      semantic_pack(pack.folder, pack.runtime, "image_embed.onnx", "junk.onnx");
  WorkerRun run = run_semantic(request(semantic_request::Configure{config}) +
                               request(semantic_request::Labels{}) +
                               request(semantic_request::Text{
                                   std::string(semantic::scene_labels().front().prompt)}));
  EXPECT_EQ(run.status, exit_code(0)) << run.err;
  ASSERT_EQ(run.replies.size(), 3u) << run.err;
  EXPECT_EQ(run.replies[0], "\"Ready\"");
  EXPECT_TRUE(error_of(run.replies[1]).starts_with("ONNX inference: ")) << run.replies[1];
  // Labels must hand on the error of its first prompt unchanged, so its reply equals that of a
  // plain Text request for the same prompt.
  EXPECT_EQ(run.replies[1], run.replies[2]);
}

TEST(SemanticWorker, ABrokenFrameOrBodyEndsTheWorkerWithoutAReply) {
  const std::string text = request(semantic_request::Text{"abc"});
  const struct {
    const char* what;
    std::string input;
    std::string err_start;
  } cases[] = {
      {"the string Shutdown", frame("\"Shutdown\""), "worker: worker JSON: "},
      {"length prefix 0", frame_header(0), "worker: worker protocol: invalid frame length"},
      {"length prefix 1,048,577", frame_header(1'048'577) + "{",
       "worker: worker protocol: invalid frame length"},
      {"input ending inside a frame", frame_header(10) + "{\"Te", "worker: "},
  };
  for (const auto& c : cases) {
    // A good request stands on both sides of the broken input. No pack is needed: the refusal
    // "model not initialized" is enough to show that a request was read and answered.
    WorkerRun run = run_semantic(text + c.input + text);
    EXPECT_EQ(run.status, exit_code(1)) << c.what;
    // The request before is answered, the broken one and those after not.
    ASSERT_EQ(run.replies.size(), 1u) << c.what;
    EXPECT_EQ(error_of(run.replies[0]), "model not initialized");
    EXPECT_EQ(run.trailing, "") << c.what;
    EXPECT_TRUE(run.err.starts_with(c.err_start)) << c.what << ": " << run.err;
  }
}

TEST(SemanticWorker, AConfigureWithAnExtraKeyIsReadWithoutIt) {
  PackFolder pack;
  std::string body = MUST(serialize_semantic_request(semantic_request::Configure{pack.config}));
  const std::string key = "{\"Configure\":{";
  // The insertion below counts on this exact beginning. If the serializer wrote the body
  // differently, the extra key would land in the wrong place.
  ASSERT_TRUE(body.starts_with(key));
  // The text goes in right after the inner brace and ends with a comma, so the real keys follow it
  // and the body stays valid JSON. Framing comes afterwards because the length prefix must count
  // the added bytes.
  body.insert(key.size(), "\"note\":\"kept aside\",");
  WorkerRun run = run_semantic(frame(body) + request(semantic_request::Text{"abc"}));
  EXPECT_EQ(run.status, exit_code(0)) << run.err;
  ASSERT_EQ(run.replies.size(), 2u) << run.err;
  EXPECT_EQ(run.replies[0], "\"Ready\"");
  expect_near_vectors(vector_of(run.replies[1]), text_vector("abc"), "text");
}

}  // namespace
}  // namespace corvale::worker
