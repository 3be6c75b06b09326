// Cover OCR of the program as built, with nothing set up by the user: the
// models manifest is found where the program looks without a manifest in the
// data folder (its resource folder, which the build fills with the OCR
// models, the ONNX Runtime library and the manifest naming them), and one
// OCR pass of the media job loop runs the program itself as its worker: a
// cover drawn with a product code is read and the code becomes an OCR
// candidate of the cover.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "models/model_manifest.h"
#include "models/model_paths.h"
#include "services/media/media_stage.h"
#include "worker/media_supervisor/client_fixture.h"
#include "worker/media_supervisor/media_jobs.h"

namespace corvale::worker {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class ProgramOcrTest : public testing::ClientFixture {};

TEST_F(ProgramOcrTest, TheBuiltProgramReadsTheCodeOnACover) {
  if (!PROGRAM_AI_RESOURCES) {
    GTEST_SKIP() << "the OCR models were not fetched when this build was configured: run "
                    "scripts/setup.sh";
  }
  ASSERT_TRUE(fs::exists(kFont)) << "fonts-dejavu-core is not installed";
  const std::string program_folder = fs::path(CORVALE_EXE).parent_path().string();
  const std::string data_folder = dir_ / "data";
  fs::create_directories(data_folder);

  // Where the program looks, and what it finds there.
  const std::string manifest_path = models::locate_model_manifest(data_folder, program_folder);
  EXPECT_EQ(manifest_path, program_folder + "/ai/models.json");
  auto manifest = models::load_model_manifest(manifest_path);
  ASSERT_TRUE(manifest.ok()) << models::manifest_error_code(manifest.error());
  ASSERT_TRUE(manifest->ocr.has_value()) << "the manifest has no ocr entry";
  EXPECT_FALSE(manifest->vision.has_value());
  EXPECT_FALSE(manifest->audio.has_value());

  // A code-named work with its cover, as a scan leaves them.
  const std::string code = "RJ01234567";
  const std::string folder = (fs::path(dir_ / "library") / code).string();
  fs::create_directories(folder);
  const std::string cover = folder + "/cover.png";
  const std::string draw =
      "ffmpeg -nostdin -v error -y -f lavfi -i color=white:size=600x600 -vf \"drawtext=fontfile=" +
      std::string(kFont) + ":text='" + code +
      "':fontsize=56:fontcolor=black:x=(w-text_w)/2:y=(h-text_h)/2\" -frames:v 1 '" + cover + "'";
  ASSERT_EQ(std::system(draw.c_str()), 0) << draw;
  struct stat st;
  ASSERT_EQ(::stat(cover.c_str(), &st), 0);
  const int64_t mtime = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  const int64_t work = add_work(code, code);
  const int64_t media =
      add_media({.kind = "image", .work_id = work, .wanted = 0, .role = "cover"});
  const std::string relative = scan::encode_path_blob(code + "/cover.png");
  exec("INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
       "mtime_ns,revision,state) VALUES(" +
       std::to_string(media) + "," + std::to_string(root_) + "," +
       jobs::testing::sql_blob(relative) + "," + jobs::testing::sql_blob(relative) +
       ",'cover.png'," + std::to_string(st.st_size) + "," + std::to_string(mtime) +
       ",1,'present')");

  // The desktop's OCR supervisor over the manifest's entry, the program as
  // its worker.
  MediaSupervisorLimits limits =
      application_media_limits(CORVALE_EXE, records::OcrConfig{*manifest->ocr}, false);
  limits.heartbeat = std::chrono::milliseconds(200);
  limits.request_deadline = std::chrono::seconds(120);
  supervisor_.emplace(MUST(new_media_supervisor(storage(), std::move(limits))));
  supervisor_->clock = system_clock();
  MediaJobDeps loop_deps;
  loop_deps.client = deps_;
  loop_deps.read_sidecar = [](const std::string&) -> std::optional<audio::SidecarSubtitles> {
    return std::nullopt;
  };
  auto pass = corvale::testing::await_on_runtime(
      services::run_media_jobs(jobs::ClaimScope::Any{}, *supervisor_, loop_deps));
  ASSERT_TRUE(pass.ok()) << to_string(pass.error());
  EXPECT_EQ(jobs::describe(*pass).rfind("Completed", 0), 0u) << jobs::describe(*pass);
  auto stopped = stop_worker(*supervisor_);
  EXPECT_TRUE(stopped.ok());

  EXPECT_EQ(query("SELECT count(*) FROM job WHERE stage='ocr' AND state='done'"), 1);
  EXPECT_EQ(query("SELECT count(*) FROM product_candidate WHERE source='ocr' AND "
                  "normalized_code='" + code + "' AND media_id=" + std::to_string(media)),
            1);
}

}  // namespace
}  // namespace corvale::worker
