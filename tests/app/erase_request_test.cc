#include "app/erase_request.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/erase_plan.h"
#include "test_support.h"

namespace corvale::app {
namespace {

using std::chrono::milliseconds;
using testing::present;
using testing::TempDir;
using testing::write_file;

constexpr const char* kId = "com.quillory.organizer";

int wait_exit_code(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class EraseRequestTest : public ::testing::Test {
 protected:
  EraseRequestTest() : xdg_(tmp_), tmpdir_("TMPDIR", tmp_.path()) {
    request_.identifier = kId;
    request_.schedule = [this](milliseconds delay, std::function<void()> task) {
      delays_.push_back(delay);
      tasks_.push_back(std::move(task));
    };
    request_.exit_app = [this](int code) { exits_.push_back(code); };
  }

  // Lets the eraser go on, as the end of the desktop process would, and
  // returns its exit code.
  int desktop_ends() {
    pid_t pid = slot_.eraser->pid;
    slot_.eraser->stdin_fd.reset();
    return wait_exit_code(pid);
  }

  TempDir tmp_;
  testing::XdgHomes xdg_;
  testing::ScopedEnv tmpdir_;
  EraserSlot slot_;
  EraseRequest request_;
  std::vector<milliseconds> delays_;
  std::vector<std::function<void()>> tasks_;
  std::vector<int> exits_;
};

TEST_F(EraseRequestTest, StartsOneEraserWithThePlanAndExitsLater) {
  // A stand-in eraser that records how it was started and what it read.
  std::string rec = tmp_ / "rec";
  std::string script = tmp_ / "fake-corvale";
  testing::write_script(script, "printf '%s\\n' \"$@\" > '" + rec + ".args'; pwd > '" + rec +
                                    ".cwd'; head -n 1 > '" + rec + ".plan'; cat > /dev/null\n");
  request_.executable = script;

  ASSERT_TRUE(erase_app_data(request_, slot_).ok());
  ASSERT_TRUE(slot_.eraser.has_value());
  pid_t pid = slot_.eraser->pid;
  EXPECT_EQ(::getsid(pid), pid);  // a session of its own
  EXPECT_EQ(delays_, std::vector<milliseconds>{milliseconds(400)});
  EXPECT_TRUE(exits_.empty());  // the answer comes first, the exit later

  // A second call starts nothing new but still ends the desktop.
  ASSERT_TRUE(erase_app_data(request_, slot_).ok());
  EXPECT_EQ(slot_.eraser->pid, pid);
  ASSERT_EQ(tasks_.size(), 2u);
  tasks_[0]();
  EXPECT_EQ(exits_, std::vector<int>{0});

  EXPECT_EQ(desktop_ends(), 0);
  EXPECT_EQ(testing::read_file(rec + ".args"), "--erase-app-data\n");
  EXPECT_EQ(testing::read_file(rec + ".cwd"), tmp_.path() + "\n");
  Plan expected{kId, {xdg_.data + "/" + kId, xdg_.cache + "/" + kId, xdg_.config + "/" + kId}};
  EXPECT_EQ(testing::read_file(rec + ".plan"), *encode_plan(expected));
}

TEST_F(EraseRequestTest, FailuresStartNothingAndScheduleNoExit) {
  request_.executable = tmp_ / "no-such-program";
  auto missing = erase_app_data(request_, slot_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, kEraseHelper);
  EXPECT_TRUE(missing.error().params.starts_with(R"({"cause":")")) << missing.error().params;

  for (std::string id : {"com.quillory.organizer.", "com.quillory.organizer.a_b", "org.example"}) {
    request_.identifier = id;
    auto r = erase_app_data(request_, slot_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(to_string(r.error()), "APP_DATA_ERASE.scope") << id;
  }
  EXPECT_FALSE(slot_.eraser.has_value());
  EXPECT_TRUE(delays_.empty());
}

TEST_F(EraseRequestTest, APlanThatCannotBeEncodedStartsNothing) {
  std::string odd = tmp_ / "data\xff";
  std::filesystem::create_directories(odd);
  testing::ScopedEnv data("XDG_DATA_HOME", odd);
  std::string rec = tmp_ / "started";
  std::string script = tmp_ / "fake-corvale";
  testing::write_script(script, "touch '" + rec + "'\n");
  request_.executable = script;
  auto r = erase_app_data(request_, slot_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, kEraseHelper);
  EXPECT_FALSE(slot_.eraser.has_value());
  EXPECT_FALSE(present(rec));
}

TEST_F(EraseRequestTest, TheRealEraserRoleErasesAfterTheDesktopEnds) {
  std::string data = xdg_.data + "/" + kId;
  write_file(data + "/catalog.sqlite", "db");
  write_file(xdg_.cache + "/" + kId + "/thumbs/1.jpg", "jpg");
  write_file(xdg_.data + "/org.example.other/keep", "x");
  request_.executable = ERASER_DRIVER_PATH;
  ASSERT_TRUE(erase_app_data(request_, slot_).ok());
  EXPECT_TRUE(present(data + "/catalog.sqlite"));  // nothing goes while the desktop runs
  EXPECT_EQ(desktop_ends(), 0);
  EXPECT_FALSE(present(data));
  EXPECT_FALSE(present(xdg_.cache + "/" + kId));
  EXPECT_TRUE(present(xdg_.data + "/org.example.other/keep"));
}

}  // namespace
}  // namespace corvale::app
