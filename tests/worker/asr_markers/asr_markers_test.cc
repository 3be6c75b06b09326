// The speech-recognition markers: the cached processor flag against the file,
// the silent no-op without a usable folder, and planted links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/user_temp_dir.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "worker/asr_markers/asr_markers.h"

namespace corvale::worker {
namespace {

using corvale::testing::ScopedEnv;
using corvale::testing::TempDir;

class AsrMarkersTest : public ::testing::Test {
 protected:
  TempDir tmp_;
  ScopedEnv env_{"TMPDIR", tmp_.path()};
  void SetUp() override { ASSERT_TRUE(asr_marker_folder().has_value()); }
  std::string on_cpu_path() { return user_temp_dir_path() + "/" + std::string(kAsrOnCpuMarkerName); }
};

TEST_F(AsrMarkersTest, MarkerPathsLieInThePrivateFolder) {
  AsrMarkers markers;
  EXPECT_EQ(markers.on_cpu_marker(), on_cpu_path());
  EXPECT_EQ(markers.gpu_trial_marker(),
            user_temp_dir_path() + "/com.quillory.organizer.asr-gpu-trial");
  struct stat st;
  ASSERT_EQ(::lstat(user_temp_dir_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(AsrMarkersTest, TheRecordedAnswerWinsOverTheFile) {
  AsrMarkers first;
  create_marker_file(on_cpu_path());
  EXPECT_TRUE(first.asr_on_cpu());  // a fresh process reads the file
  first.set_asr_on_cpu(false);
  EXPECT_FALSE(std::filesystem::exists(on_cpu_path()));
  AsrMarkers other;  // another process recreates it
  other.set_asr_on_cpu(true);
  EXPECT_TRUE(std::filesystem::exists(on_cpu_path()));
  EXPECT_FALSE(first.asr_on_cpu());
  EXPECT_TRUE(AsrMarkers().asr_on_cpu());
}

TEST_F(AsrMarkersTest, RecordingTheSameAnswerTwiceTouchesTheFileOnce) {
  AsrMarkers markers;
  markers.set_asr_on_cpu(true);
  EXPECT_TRUE(marker_file_exists(on_cpu_path()));
  ::unlink(on_cpu_path().c_str());
  markers.set_asr_on_cpu(true);
  EXPECT_FALSE(std::filesystem::exists(on_cpu_path()));
  EXPECT_TRUE(markers.asr_on_cpu());
}

TEST_F(AsrMarkersTest, AMissingTemporaryFolderMakesEveryCallANoOp) {
  AsrMarkers markers;
  ScopedEnv missing("TMPDIR", tmp_ / "gone");
  EXPECT_EQ(markers.on_cpu_marker(), std::nullopt);
  EXPECT_EQ(markers.gpu_trial_marker(), std::nullopt);
  EXPECT_FALSE(markers.asr_on_cpu());
  markers.set_asr_on_cpu(true);
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "gone"));
}

TEST_F(AsrMarkersTest, AFolderOpenToOthersIsNotUsed) {
  ASSERT_EQ(::chmod(user_temp_dir_path().c_str(), 0755), 0);
  AsrMarkers open_folder;
  EXPECT_EQ(open_folder.on_cpu_marker(), std::nullopt);
  create_marker_file(on_cpu_path());
  EXPECT_FALSE(std::filesystem::exists(on_cpu_path()));
}

TEST_F(AsrMarkersTest, APlantedLinkIsNeverFollowed) {
  const std::string target = tmp_ / "target";
  ASSERT_TRUE(asr_marker_folder().has_value());
  ASSERT_EQ(::symlink(target.c_str(), on_cpu_path().c_str()), 0);
  AsrMarkers markers;
  EXPECT_FALSE(markers.asr_on_cpu());  // a link is no marker
  markers.set_asr_on_cpu(true);
  EXPECT_FALSE(std::filesystem::exists(target));
  // An existing target is neither truncated nor counted.
  corvale::testing::write_file(target, "keep");
  EXPECT_FALSE(AsrMarkers().asr_on_cpu());
  create_marker_file(on_cpu_path());
  EXPECT_EQ(corvale::testing::read_file(target), "keep");
  // Removal takes the link away, never its target.
  remove_marker_file(on_cpu_path());
  EXPECT_FALSE(std::filesystem::is_symlink(on_cpu_path()));
  EXPECT_EQ(corvale::testing::read_file(target), "keep");
}

}  // namespace
}  // namespace corvale::worker
