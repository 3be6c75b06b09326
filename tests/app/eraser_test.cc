#include "app/eraser.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "base/child_process.h"
#include "app/erase_plan.h"
#include "test_support.h"

namespace corvale::app {
namespace {

using std::chrono::milliseconds;
using testing::present;
using testing::TempDir;
using testing::write_file;

constexpr const char* kId = "com.quillory.organizer";

class EraserTest : public ::testing::Test {
 protected:
  EraserTest() : xdg_(tmp_) {
    data_ = xdg_.data + "/" + kId;
    cache_ = xdg_.cache + "/" + kId;
    config_ = xdg_.config + "/" + kId;
    write_file(data_ + "/catalog.sqlite", "db");
    write_file(data_ + "/logs/app.log", "log");
    write_file(cache_ + "/previews/p.jpg", "jpg");
    write_file(config_ + "/settings.json", "{}");
    auto p = make_pipe();
    read_end_ = std::move(p->first);
    write_end_ = std::move(p->second);
    options_.input_fd = read_end_.get();
    options_.clock = clock_;
    options_.sleep = [this](milliseconds d) {
      sleeps_.push_back(d);
      clock_->advance(d);
    };
    // Matches no running process unless a test says otherwise.
    options_.executable = tmp_ / "no-such-executable";
  }

  void send(const std::string& bytes) {
    ASSERT_EQ(::write(write_end_.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void send_plan(const Plan& plan) { send(*encode_plan(plan)); }
  // The desktop process ends: its end of the pipe closes.
  void desktop_ends() { write_end_.reset(); }
  Plan standard_plan() const { return Plan{kId, {data_, cache_, config_}}; }

  TempDir tmp_;
  testing::XdgHomes xdg_;
  std::string data_, cache_, config_;
  UniqueFd read_end_, write_end_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::vector<milliseconds> sleeps_;
  EraserOptions options_;
};

TEST_F(EraserTest, ErasesThePlannedFoldersOnceTheDesktopHasEnded) {
  send_plan(standard_plan());
  desktop_ends();
  EXPECT_EQ(run_erase_app_data(options_), 0);
  EXPECT_FALSE(present(data_));
  EXPECT_FALSE(present(cache_));
  EXPECT_FALSE(present(config_));
  EXPECT_TRUE(present(xdg_.data));  // the base folders stay
  EXPECT_EQ(sleeps_, (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000)}));
}

TEST_F(EraserTest, NoUsablePlanMeansExitTwoAndNothingTouched) {
  const std::string bad_lines[] = {
      "",  // input closed at once
      "not json\n",
      "{\"identifier\":\"com.quillory.organizer\"}\n",
      *encode_plan(Plan{"com.quillory.organizer.", {data_}}),
      *encode_plan(Plan{"org.example.other", {data_}}),
  };
  for (const auto& line : bad_lines) {
    auto p = make_pipe();
    EraserOptions o = options_;
    o.input_fd = p->first.get();
    if (!line.empty()) {
      ASSERT_EQ(::write(p->second.get(), line.data(), line.size()), ssize_t(line.size()));
    }
    p->second.reset();
    EXPECT_EQ(run_erase_app_data(o), 2) << line;
  }
  EXPECT_TRUE(sleeps_.empty());
  EXPECT_TRUE(present(data_ + "/catalog.sqlite"));
}

TEST_F(EraserTest, WaitsForTheEndOfInputNotJustThePlan) {
  send_plan(standard_plan());  // the desktop keeps its end open
  options_.times.plan_wait = milliseconds(30);
  EXPECT_EQ(run_erase_app_data(options_), 2);
  EXPECT_TRUE(present(data_ + "/catalog.sqlite"));
  desktop_ends();
}

TEST_F(EraserTest, RejectedPathsAreLeftAloneAndGiveExitOne) {
  std::string outside = tmp_ / "outside";
  write_file(outside + "/keep.txt", "x");
  std::string other_app = xdg_.data + "/org.example.other";
  write_file(other_app + "/keep.txt", "x");
  std::string nested = data_ + "/logs";
  send_plan(Plan{kId,
                 {outside, data_, other_app, nested,
                  xdg_.data + "/" + kId + "/../org.example.other", cache_}});
  desktop_ends();
  EXPECT_EQ(run_erase_app_data(options_), 1);
  EXPECT_TRUE(present(outside + "/keep.txt"));
  EXPECT_TRUE(present(other_app + "/keep.txt"));
  EXPECT_FALSE(present(data_));
  EXPECT_FALSE(present(cache_));
}

TEST_F(EraserTest, APlannedFolderThatIsALinkLosesOnlyTheLink) {
  std::string target = tmp_ / "elsewhere";
  write_file(target + "/keep.txt", "x");
  std::filesystem::remove_all(config_);
  ASSERT_EQ(::symlink(target.c_str(), config_.c_str()), 0);
  // A link inside a planned folder is not followed either.
  ASSERT_EQ(::symlink(target.c_str(), (data_ + "/link").c_str()), 0);
  send_plan(standard_plan());
  desktop_ends();
  EXPECT_EQ(run_erase_app_data(options_), 0);
  EXPECT_FALSE(present(config_));
  EXPECT_FALSE(present(data_));
  EXPECT_TRUE(present(target + "/keep.txt"));
}

TEST_F(EraserTest, MissingFoldersCountAsRemoved) {
  std::filesystem::remove_all(cache_);
  send_plan(standard_plan());
  desktop_ends();
  EXPECT_EQ(run_erase_app_data(options_), 0);
}

// Copies of one small program stand in for the desktop's executable and for
// an unrelated one; the eraser is told the first is its own.
TEST_F(EraserTest, StopsOtherProcessesOfTheSameExecutableOnly) {
  std::string same = tmp_ / "corvale";
  std::string other = tmp_ / "other-program";
  std::string sleep_path = "/bin/sleep";
  std::filesystem::copy_file(sleep_path, same);
  std::filesystem::copy_file(sleep_path, other);
  ::chmod(same.c_str(), 0755);
  ::chmod(other.c_str(), 0755);
  SpawnSpec s1;
  s1.program = same;
  s1.args = {"600"};
  SpawnSpec s2 = s1;
  s2.program = other;
  auto sibling = Child::spawn(s1);
  auto unrelated = Child::spawn(s2);
  ASSERT_TRUE(sibling.ok() && unrelated.ok());

  options_.executable = same;
  send_plan(standard_plan());
  desktop_ends();
  EXPECT_EQ(run_erase_app_data(options_), 0);

  auto st = sibling->wait();
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->signal, SIGKILL);
  auto still = unrelated->wait_for(milliseconds(0));
  ASSERT_TRUE(still.ok());
  EXPECT_FALSE(still->has_value());               // untouched; killed when `unrelated` goes
  EXPECT_EQ(sleeps_.front(), milliseconds(300));  // one stopping round, then the passes
}

TEST(ErasePass, RejectsAndDeduplicatesBeforeRemoving) {
  TempDir tmp;
  std::string root = tmp / "root";
  write_file(root + "/" + kId + "/f", "x");
  EraseScope scope{kId, {root}};
  ManualClock clock;
  int rounds = 0;
  auto r = erase_planned_paths(scope, {root + "/" + kId, root + "//" + kId, root + "/x"},
                               milliseconds(10), milliseconds(5), clock,
                               [&](milliseconds) { ++rounds; });
  EXPECT_EQ(r.rejected, std::vector<std::string>{root + "/x"});
  EXPECT_TRUE(r.failed.empty());
  EXPECT_EQ(rounds, 0);
  EXPECT_FALSE(present(root + "/" + kId));
}

}  // namespace
}  // namespace corvale::app

namespace corvale::app {
namespace {

std::optional<Plan> read_from(const std::string& bytes) {
  auto p = make_pipe();
  EXPECT_EQ(::write(p->second.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
  p->second.reset();
  return read_erase_plan(p->first.get());
}

TEST(ReadErasePlan, TakesTheFirstLineAndDrainsTheRest) {
  Plan plan{"com.quillory.organizer", {"/a"}};
  std::string line = *encode_plan(plan);
  EXPECT_EQ(read_from(" \t" + line + "anything after the first line\n"), plan);
  EXPECT_EQ(read_from(line.substr(0, line.size() - 1)), plan);  // no line feed before the end
  EXPECT_EQ(read_from("\n" + line), std::nullopt);              // the first line is empty
  EXPECT_EQ(read_from("\xff" + line), std::nullopt);
}

}  // namespace
}  // namespace corvale::app
