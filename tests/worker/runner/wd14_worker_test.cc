// The program's image-tagging worker ("--worker") with a real WD14 pack:
// the tiny constant model of make_models.py, a tag list and the runtime in
// the data folder that the worker's runtime rule allows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "inference/engine/wd14_pack.h"
#include "records/tagger_checks.h"
#include "records/worker_response.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "worker/protocol/worker_request.h"
#include "worker/runner/worker_session.h"

namespace corvale::worker {
namespace {

namespace req = vision_request;
namespace resp = records::vision;

std::string request(const WorkerRequest& r) { return frame(MUST(serialize_worker_request(r))); }

TEST(Wd14Worker, ConfiguresTheRealTaggerAndTagsAnImage) {
  corvale::testing::TempDir dir;
  const std::string data = dir / "data";
  const std::string folder = data + "/com.quillory.organizer";
  const std::string runtime = inference::testing::copy_runtime(folder);
  ASSERT_TRUE(inference::testing::make_models(folder));
  records::ModelConfig config = inference::testing::wd14_pack(
      folder, runtime, "wd14_const.onnx", inference::testing::kConstTags);
  config.thresholds = {3500, {{4, 6000}}, {}};
  const std::string digest = MUST(records::vision_config_digest(records::TaggerConfig{config}));
  const std::string image = dir / "photo.png";
  corvale::testing::write_file(image, inference::testing::png_bytes(30, 20, {0, 128, 255}));

  corvale::testing::ScopedEnv models("QUILLORY_MODELS", std::nullopt);
  corvale::testing::ScopedEnv data_home("XDG_DATA_HOME", data);
  WorkerRun run = run_worker(CORVALE_EXE, {"--worker"},
                             request(req::Configure{config}) +
                                 request(req::RunVisionTagging{5, image, digest}) +
                                 request(req::RunVisionTagging{6, dir / "absent.png", digest}) +
                                 request(req::Shutdown{}));
  EXPECT_EQ(run.status, exit_code(0)) << run.err;
  ASSERT_EQ(run.replies.size(), 3u) << run.err;

  auto configured = std::get<resp::Configured>(MUST(records::parse_worker_response(run.replies[0])));
  EXPECT_EQ(configured.processor.id, "wd14:" + digest);
  EXPECT_EQ(configured.processor.config_digest, digest);
  EXPECT_EQ(configured.processor.provider, "cpu");
  EXPECT_EQ(configured.processor.model_name, "wd-v1-4-convnextv2-tagger-v2");
  EXPECT_EQ(configured.processor.artifact_sha256, config.model_sha256);
  std::string manifest;
  MUST(records::write_tagger_config(records::TaggerConfig{config}, manifest));
  EXPECT_EQ(configured.processor.manifest_json, manifest);

  auto tagged =
      std::get<resp::TaggingSuccess>(MUST(records::parse_worker_response(run.replies[1])));
  EXPECT_EQ(tagged.task_id, 5);
  EXPECT_EQ(tagged.tags, (std::vector<records::TagScore>{{"kept_at_threshold", 3500},
                                                         {"rounds_up", 10000}}));

  auto failed = std::get<resp::TaskFailed>(MUST(records::parse_worker_response(run.replies[2])));
  EXPECT_EQ(failed.task_id, 6);
}

TEST(Wd14Worker, ARuntimeOutsideTheAllowedFoldersIsRefused) {
  corvale::testing::TempDir dir;
  const std::string folder = dir / "elsewhere";
  const std::string runtime = inference::testing::copy_runtime(folder);
  ASSERT_TRUE(inference::testing::make_models(folder));
  records::ModelConfig config = inference::testing::wd14_pack(
      folder, runtime, "wd14_const.onnx", inference::testing::kConstTags);
  corvale::testing::ScopedEnv models("QUILLORY_MODELS", std::nullopt);
  corvale::testing::ScopedEnv data_home("XDG_DATA_HOME", std::string(dir / "data"));
  WorkerRun run = run_worker(CORVALE_EXE, {"--worker"}, request(req::Configure{config}));
  ASSERT_EQ(run.replies.size(), 1u) << run.err;
  auto failed =
      std::get<resp::InitializationFailed>(MUST(records::parse_worker_response(run.replies[0])));
  EXPECT_EQ(failed.error_code, "runtime_missing");
}

}  // namespace
}  // namespace corvale::worker
