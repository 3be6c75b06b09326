// The image-tagging task with a scripted tagger, over real files, and over
// videos whose frames come from a stand-in video helper.
#include "worker/runner/vision_task.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/user_temp_dir.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ticking_clock.h"
#include "tools/native_tools.h"

namespace corvale::worker {
namespace {

using records::InferenceError;
using records::InferenceErrorKind;
using records::TagScore;
using records::vision::TaggingSuccess;
using records::vision::TaskFailed;
using testing::TempDir;

// Answers each tag_path with the next scripted answer and records the path
// and whether the file existed, with its bytes, at that moment.
class ScriptedTagger final : public TaggingEngine {
 public:
  using Answer = Result<std::vector<TagScore>, InferenceError>;

  // Runs the image-tagging task in this process with a tagger that gives prepared answers. The
  // tagger notes each path and the file's bytes at the moment of the call, because the frame files
  // of a video are gone once the task returns. The fixture supplies a still image or a video with
  // a scripted helper, and points the temporary and tool folders at its own. Tests queue answers
  // first, run one task, then check its reply and what the tagger saw.
  explicit ScriptedTagger(std::string digest = "d1") { info_.config_digest = std::move(digest); }
  // The config_digest in here must equal the digest in the request, letter case included.
  const records::ProcessorInfo& processor() const override { return info_; }
  Answer tag_path(const std::string& path) override {
    seen.push_back(path);
    // The bytes are taken before the hook runs, so a hook that rewrites the file does not change
    // what is recorded.
    seen_bytes.push_back(testing::present(path) ? testing::read_file(path) : "<absent>");
    if (during) during(path);
    // With nothing queued the answer is an empty list of tags, not a failure.
    if (answers.empty()) return std::vector<TagScore>{};
    Answer next = answers.front();
    answers.pop_front();
    return next;
  }

  // Used from the front, one for each call: for a video the first answer belongs to the first
  // frame.
  std::deque<Answer> answers;
  // Runs in the middle of a tagging call, which lets a test change files while the task is under
  // way.
  std::function<void(const std::string&)> during;
  std::vector<std::string> seen;
  // Has one entry for each entry of seen, at the same index.
  std::vector<std::string> seen_bytes;

 private:
  records::ProcessorInfo info_;
};

// A reply that is no failure becomes a marker value, so a comparison fails with readable text
// instead of throwing.
TaskFailed failure(const records::WorkerResponse& r) {
  const auto* f = std::get_if<TaskFailed>(&r);
  return f ? *f : TaskFailed{-999, "<not a failure>", ""};
}

class VisionTaskTest : public ::testing::Test {
 protected:
  // The folders come before the variables that name them. Members are destroyed in reverse order,
  // so the variables go first and never outlive their folders.
  TempDir tmp, native, media;
  // Keeps temporary files in a folder of this test, so temp_files() sees no leftovers of others.
  testing::ScopedEnv tmp_env{"TMPDIR", tmp.path()};
  testing::ScopedEnv native_env{tools::kNativeDirVariable, native.path()};
  ScriptedTagger tagger;

  // The content is no real image, which is enough because the scripted tagger decodes nothing.
  std::string image() {
    const std::string path = media / "a.jpg";
    testing::write_file(path, "image bytes");
    return path;
  }
  // A video whose helper answers each fraction with "frame <fraction>", and
  // fails for `failing` (ffprobe and ffmpeg are absent, so there is no
  // fallback).
  std::string video(const std::string& failing = "none") {
    // The script exits with 4 unless its first argument is "frame", and takes the third as the
    // fraction. With failing = "0.5", fraction 0.1 prints "frame 0.1" and 0.5 exits with 3. The
    // default "none" matches no fraction.
    testing::write_script(native / "framewell",
                          "[ \"$1\" = frame ] || exit 4\n[ \"$3\" = '" + failing +
                              "' ] && exit 3\nprintf 'frame %s' \"$3\"\n");
    const std::string path = media / "clip.mp4";
    testing::write_file(path, "video bytes");
    return path;
  }
  std::vector<std::string> temp_files() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code, a folder that does not exist gives an empty list instead of an
    // exception.
    for (const auto& e : std::filesystem::directory_iterator(user_temp_dir_path(), ec))
      out.push_back(e.path().string());
    return out;
  }
};

TEST_F(VisionTaskTest, AnswersBeforeTheFileIsTouchedWithoutEngineOrWithAnotherDigest) {
  // This file does not exist. If the task looked at it first, the answer would be file_changed and
  // not the ones expected here.
  const std::string missing = media / "never-made.jpg";
  EXPECT_EQ(failure(run_vision_task(nullptr, 7, missing, "d1")),
            (TaskFailed{7, "not_configured", "configure model before running a task"}));
  // "ABC" and "abc" do not match, so digests are compared exactly, and the tagger is never called.
  ScriptedTagger upper("ABC");
  EXPECT_EQ(failure(run_vision_task(&upper, 8, missing, "abc")),
            (TaskFailed{8, "config_mismatch", "request/model config digest mismatch"}));
  EXPECT_TRUE(upper.seen.empty());
}

TEST_F(VisionTaskTest, AnImageAnswersTheTaggersListUnchanged) {
  const std::string path = image();
  // For a still image the list keeps its order and its repeated "zebra"; merging is for video
  // frames.
  tagger.answers.push_back(std::vector<TagScore>{{"zebra", 10}, {"apple", 9000}, {"zebra", 20}});
  // Each reading of the clock moves it on by 1234 ms: one at the start, one
  // at the end.
  auto clock = std::make_shared<testing::TickingClock>(std::chrono::milliseconds(1234));
  auto reply = run_vision_task(&tagger, 3, path, "d1", {.clock = clock, .capture = {}});
  ASSERT_TRUE(std::holds_alternative<TaggingSuccess>(reply)) << failure(reply).message;
  EXPECT_EQ(std::get<TaggingSuccess>(reply).tags,
            (std::vector<TagScore>{{"zebra", 10}, {"apple", 9000}, {"zebra", 20}}));
  EXPECT_EQ(std::get<TaggingSuccess>(reply).task_id, 3);
  EXPECT_EQ(std::get<TaggingSuccess>(reply).elapsed_ms, 1234u);
  EXPECT_EQ(tagger.seen, (std::vector<std::string>{path}));
}

TEST_F(VisionTaskTest, VideoFramesAreMergedByNameKeepingTheLargerScoreInByteOrder) {
  const std::string path = video();
  // "cat" scores 3000, 7000 and 10 in the three frames, so 7000 is kept. In byte order the capital
  // Z comes before the small letters, and the accented name, whose first byte is 0xC3, comes last.
  tagger.answers.push_back(std::vector<TagScore>{{"cat", 3000}});
  tagger.answers.push_back(std::vector<TagScore>{{"dog", 5000}, {"cat", 7000}});
  tagger.answers.push_back(std::vector<TagScore>{{"\xC3\xA9t\xC3\xA9", 1}, {"Zoo", 2}, {"cat", 10}});
  auto reply = run_vision_task(&tagger, 4, path, "d1");
  ASSERT_TRUE(std::holds_alternative<TaggingSuccess>(reply)) << failure(reply).message;
  EXPECT_EQ(std::get<TaggingSuccess>(reply).tags,
            (std::vector<TagScore>{{"Zoo", 2}, {"cat", 7000}, {"dog", 5000},
                                   {"\xC3\xA9t\xC3\xA9", 1}}));
  // Each frame was tagged from its own new file in the private folder,
  // which is gone afterwards.
  ASSERT_EQ(tagger.seen.size(), 3u);
  EXPECT_EQ(tagger.seen_bytes, (std::vector<std::string>{"frame 0.1", "frame 0.5", "frame 0.9"}));
  for (const auto& seen : tagger.seen) {
    const std::string name = std::filesystem::path(seen).filename().string();
    EXPECT_EQ(std::filesystem::path(seen).parent_path().string(), user_temp_dir_path());
    // ".tmp" and ".jpg" take 8 characters, which leaves 6 between them.
    EXPECT_TRUE(name.starts_with(".tmp") && name.ends_with(".jpg") && name.size() == 14) << name;
  }
  EXPECT_NE(tagger.seen[0], tagger.seen[1]);
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(VisionTaskTest, AFrameThatCannotBeHadEndsTheTaskAfterEarlierFramesWereTagged) {
  // The frame at 0.1 is made and tagged. At 0.5 the helper fails with no fallback, so the task
  // ends without tagging a third frame.
  const std::string path = video("0.5");
  tagger.answers.push_back(std::vector<TagScore>{{"cat", 3000}});
  const TaskFailed f = failure(run_vision_task(&tagger, 5, path, "d1"));
  EXPECT_EQ(f.error_code, "video_decode");
  EXPECT_EQ(f.message, "worker protocol: video_tool_missing");
  EXPECT_EQ(tagger.seen.size(), 1u);
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(VisionTaskTest, TaggingFailuresCarryTheirKindsCode) {
  // Pairs each error kind with the code its failure must carry in the reply.
  const std::pair<InferenceErrorKind, const char*> kinds[] = {
      {InferenceErrorKind::ModelPackUnavailable, "model_missing"},
      {InferenceErrorKind::NativeRuntimeUnavailable, "runtime_missing"},
      {InferenceErrorKind::ModelPackIntegrityMismatch, "model_integrity"},
      {InferenceErrorKind::InvalidModelConfiguration, "invalid_model_config"},
      {InferenceErrorKind::ImageDecode, "decode_failed"},
      {InferenceErrorKind::OnnxInference, "onnx_failed"},
      {InferenceErrorKind::TestInferenceDisabled, "test_disabled"},
  };
  const std::string still = image();
  for (const auto& [kind, code] : kinds) {
    const InferenceError e{kind, "detail"};
    // One answer is queued and used in each round, so the queue is empty again before the next
    // kind.
    tagger.answers.push_back(Err{e});
    EXPECT_EQ(failure(run_vision_task(&tagger, 6, still, "d1")),
              (TaskFailed{6, code, to_string(e)}));
  }
  // On a video the frame file goes with the failure.
  const std::string clip = video();
  // The first frame succeeds and the second fails. The whole task fails, and the tags already
  // found are not returned.
  tagger.answers.push_back(std::vector<TagScore>{{"cat", 1}});
  tagger.answers.push_back(Err{InferenceError{InferenceErrorKind::OnnxInference, "x"}});
  EXPECT_EQ(failure(run_vision_task(&tagger, 6, clip, "d1")).error_code, "onnx_failed");
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(VisionTaskTest, AFileRewrittenDuringTheTaskIsFileChanged) {
  const std::string path = image();
  tagger.answers.push_back(std::vector<TagScore>{{"cat", 1}});
  // The tagger succeeds, but the file no longer matches its state at the start, so the tags are
  // dropped. The new text is longer, 18 bytes instead of 11, so the change does not rest on the
  // timestamp alone.
  tagger.during = [&](const std::string&) { testing::write_file(path, "a longer image now"); };
  EXPECT_EQ(failure(run_vision_task(&tagger, 9, path, "d1")),
            (TaskFailed{9, "file_changed",
                        "file changed while fingerprinting or waiting for commit: " + path}));
  tagger.during = nullptr;
  const std::string missing = media / "gone.jpg";
  const TaskFailed gone = failure(run_vision_task(&tagger, 9, missing, "d1"));
  EXPECT_EQ(gone.error_code, "file_changed");
  EXPECT_TRUE(gone.message.starts_with("filesystem error at " + missing)) << gone.message;
  // The one call is from the first task: a missing file is noticed before the tagger is asked.
  EXPECT_EQ(tagger.seen.size(), 1u);
}

TEST_F(VisionTaskTest, LongMessagesAreCutTo2048Characters) {
  // A path of 3000 characters (multi-byte ones, in folders of 200 bytes)
  // makes a ScanError text longer than the cut.
  std::string path = media.path();
  std::string folder;
  for (int i = 0; i < 100; ++i) folder += "\xC3\xA9";  // 100 characters, 200 bytes
  // Thirty folders add 3030 characters, slashes included, so the cut falls inside the path.
  for (int i = 0; i < 30; ++i) path += "/" + folder;
  const TaskFailed f = failure(run_vision_task(&tagger, 1, path + "/x.jpg", "d1"));
  EXPECT_EQ(f.error_code, "file_changed");
  size_t characters = 0;
  // UTF-8 continuation bytes have the top bits 10. Counting the other bytes counts characters.
  for (unsigned char c : f.message) characters += (c & 0xC0) != 0x80;
  EXPECT_EQ(characters, 2048u);
  // And an engine's message likewise.
  tagger.answers.push_back(Err{InferenceError{InferenceErrorKind::OnnxInference,
                                              std::string(3000, 'e')}});
  const TaskFailed long_text = failure(run_vision_task(&tagger, 1, image(), "d1"));
  // This message is plain ASCII, so its size in bytes is also its number of characters.
  EXPECT_EQ(long_text.message.size(), 2048u);
}

TEST_F(VisionTaskTest, AFrameFileThatCannotBeMadeIsVideoIo) {
  const std::string path = video();
  // The private folder is a file: nothing can be created in it.
  testing::write_file(user_temp_dir_path(), "in the way");
  // The helper itself works here, so the failure comes from storing the frame and is not reported
  // as video_decode.
  const TaskFailed f = failure(run_vision_task(&tagger, 2, path, "d1"));
  EXPECT_EQ(f.error_code, "video_io");
  EXPECT_TRUE(f.message.find(user_temp_dir_path()) != std::string::npos) << f.message;
  // No frame file means there is nothing to tag, so the task stops before the first call.
  EXPECT_TRUE(tagger.seen.empty());
}

}  // namespace
}  // namespace corvale::worker
