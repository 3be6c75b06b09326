// The preview worker ("--preview-worker") over real pipes, with the driver's
// test previews (worker_driver.cc).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/path_blob.h"
#include "worker/protocol/preview_messages.h"
#include "worker_session.h"

namespace corvale::worker {
namespace {

// Turns a path into the bytes a preview request carries. The encoded string is kept in a variable
// because both iterators must come from the same object.
std::vector<uint8_t> blob(std::string_view path) {
  const std::string b = scan::encode_path_blob(path);
  return {b.begin(), b.end()};
}

// Gives a complete frame, so requests can be joined with `+` into one input stream.
std::string thumbnail(std::string_view path) {
  return frame(serialize_preview_request(preview_request::Thumbnail{blob(path)}));
}
std::string waveform(std::string_view path) {
  return frame(serialize_preview_request(preview_request::Waveform{blob(path)}));
}

// Hands the whole input to the driver at once and returns its exit status, its replies and what it
// wrote to the error stream.
WorkerRun run_previews(std::string input) {
  return run_worker(WORKER_DRIVER_PATH, {"--preview-worker"}, std::move(input));
}

// Mixes good requests with two that fail in different ways. A failure must be answered in its
// place and must not stop the loop, so five requests give five replies in order.
TEST(PreviewLoop, RepliesPassUnchangedAndFailuresAreAnswered) {
  WorkerRun run =
      run_previews(thumbnail("/m/a.png") + waveform("/m/a.flac") + thumbnail("/m/missing.png") +
                   waveform("/m/long.png") + thumbnail("/m/b.png"));
  EXPECT_EQ(run.status, exit_code(0));  // the input closed between frames
  // Failed previews are reported through replies alone; nothing goes to the error stream.
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.replies.size(), 5u);
  EXPECT_EQ(run.replies[0], R"({"Thumbnail":{"jpeg":[255,216,255,217],"width":4,"height":3}})");
  EXPECT_EQ(run.replies[1], R"({"Waveform":{"peaks":[0.5,null,1.0],"duration_ms":1200}})");
  EXPECT_EQ(run.replies[2], R"({"Failed":{"message":"worker pipe: No such file or directory"}})");
  // "worker protocol: " and 1007 of the 1500 "e": 1024 characters.
  EXPECT_EQ(run.replies[3],
            R"({"Failed":{"message":"worker protocol: )" + std::string(1007, 'e') + "\"}}");
  // The last request succeeds after both failures, so the worker kept its place in the stream and
  // stayed usable.
  EXPECT_EQ(run.replies[4], run.replies[0]);
}

TEST(PreviewLoop, AnythingButARequestObjectEndsTheProcessWithoutReply) {
  // Two bare variant names, an unknown variant and a known one without its path.
  for (std::string body :
       {"\"Thumbnail\"", "\"Waveform\"", R"({"Sprite":{"path":[]}})", R"({"Thumbnail":{}})"}) {
    // A valid request follows the bad one. It must get no reply, which shows that the process ends
    // at the first bad frame and does not skip it.
    WorkerRun run = run_previews(frame(body) + thumbnail("/m/a.png"));
    EXPECT_EQ(run.status, exit_code(1)) << body;
    EXPECT_TRUE(run.replies.empty()) << body;
    EXPECT_TRUE(run.err.starts_with("worker: worker JSON: ")) << run.err;
  }
}

}  // namespace
}  // namespace corvale::worker
