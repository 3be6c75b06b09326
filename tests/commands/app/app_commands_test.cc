/*
 * Runs open_external and erase_app_data through the dispatcher and checks the answers they give.
 * Each test builds a request around an Answer, whose responder stores the result and wakes the
 * waiting test thread. The request carries a fresh set of managed objects, with an AppShell only
 * when the test passes one, so a command can also be tried without it. The shell's opener program
 * and exit callback are replaced, which keeps browsers closed and the test process running. An
 * Answer has to stay alive until its command has answered, because the responder points back into
 * it.
 */
#include "commands/app/app_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "commands/dispatcher.h"
#include "dispatch_test_support.h"

namespace corvale::commands {
namespace {

using namespace std::chrono_literals;

// The first answer of one call.
struct Answer {
  // Guards result and count, since the answer may arrive on another thread than the one that
  // waits.
  std::mutex mu;
  std::condition_variable cv;
  std::optional<CommandResult> result;
  int count = 0;

  // The responder holds a plain pointer to this object. It counts every delivery, which is how a
  // test notices a command that answers twice.
  Responder responder() {
    return Responder([this](CommandResult r) {
      std::lock_guard lock(mu);
      ++count;
      result = std::move(r);
      cv.notify_all();
    });
  }
  CommandResult wait() {
    std::unique_lock lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, 30s, [&] { return result.has_value(); }));
    return result.value_or(command_error(codes::MESSAGE, "no answer"));
  }
};

CommandRequest call(std::string name, json::Value args, Answer& answer,
                    std::shared_ptr<AppShell> shell = nullptr) {
  CommandRequest r;
  r.name = std::move(name);
  r.args = std::move(args);
  r.responder = answer.responder();
  r.context.objects = std::make_shared<ManagedObjects>();
  // Without a shell the object set stays empty, which is the case a command must refuse by itself.
  if (shell) r.context.objects->manage(shell);
  return r;
}

json::Value target_arg(const std::string& target) {
  json::Value args = json::Value::object();
  args.set("target", json::Value(target));
  return args;
}

// Sets the support link for the test and restores the environment after.
class SupportLinkEnv {
 public:
  SupportLinkEnv(const char* url, const char* enabled) {
    ::setenv("VITE_SUPPORT_URL", url, 1);
    ::setenv("VITE_SUPPORT_ENABLED", enabled, 1);
  }
  ~SupportLinkEnv() {
    ::unsetenv("VITE_SUPPORT_URL");
    ::unsetenv("VITE_SUPPORT_ENABLED");
  }
};

// The program named here is started in place of the system's opener, so a test picks the outcome
// by picking the program.
std::shared_ptr<AppShell> shell_with_opener(const std::string& program) {
  auto shell = std::make_shared<AppShell>();
  shell->opener.program = program;
  return shell;
}

TEST(OpenExternalCommand, AnswersOnceWithTheOpenersOutcome) {
  // Must outlive the loop: the link is read from the environment while the commands run.
  SupportLinkEnv env("https://example.org/support", "true");
  struct Case {
    std::string target;
    std::string program;
    std::optional<std::string> error;  // none: answers null; else how the answer starts
  };
  // The program true exits with 0 and false with 1, which gives success and a failed exit status.
  // The third path does not exist, so nothing starts. The last case has a working opener, so its
  // error can only come from the unknown target.
  const Case cases[] = {
      {"support", "true", std::nullopt},
      {"support", "false", R"(EXTERNAL_OPEN {"status":"exit code: 1"})"},
      // The system's words why it did not start follow as the cause.
      {"support", "/nonexistent/opener", R"(EXTERNAL_OPEN.start {"cause":"/nonexistent/opener: )"},
      {"store", "true", "EXTERNAL_TARGET"},
  };
  for (const Case& c : cases) {
    Answer answer;
    EXPECT_TRUE(dispatch_command(
        testing::family_registry<register_app_commands>(),
        call("open_external", target_arg(c.target), answer, shell_with_opener(c.program))));
    CommandResult r = answer.wait();
    if (c.error) {
      ASSERT_FALSE(r) << c.target << " / " << c.program;
      // Only the start is compared, because the cause ends in the system's own wording.
      EXPECT_TRUE(r.error().text().starts_with(*c.error)) << r.error().text();
    } else {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(r.value().text, "null");
    }
    std::this_thread::sleep_for(50ms);  // a second answer would have arrived by now
    // The lock is needed even after the wait, as a late second answer would write count from
    // another thread.
    std::lock_guard lock(answer.mu);
    EXPECT_EQ(answer.count, 1) << c.target << " / " << c.program;
  }
}

TEST(OpenExternalCommand, MissingTargetNamesTheKey) {
  Answer answer;
  // No shell is passed either, yet the error has to name the missing argument.
  EXPECT_TRUE(dispatch_command(testing::family_registry<register_app_commands>(),
                               call("open_external", json::Value::object(), answer)));
  CommandResult r = answer.wait();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("target"), std::string::npos) << r.error().text();
}

TEST(EraseAppDataCommand, NeedsTheShellAndAValidIdentifier) {
  Answer without_shell;
  // With no shell managed, the error must name the command that needed it.
  EXPECT_TRUE(dispatch_command(testing::family_registry<register_app_commands>(),
                               call("erase_app_data", json::Value::object(), without_shell)));
  CommandResult r = without_shell.wait();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("erase_app_data"), std::string::npos) << r.error().text();

  // An identifier that could name a folder outside the app's own is refused
  // before anything is started, and the app keeps running.
  auto shell = std::make_shared<AppShell>();
  shell->identifier = "../..";
  bool exited = false;
  // Records the call instead of ending the process, so the test can show that a refused erase
  // never reaches the exit.
  shell->exit_app = [&](int) { exited = true; };
  Answer bad_id;
  EXPECT_TRUE(dispatch_command(testing::family_registry<register_app_commands>(),
                               call("erase_app_data", json::Value::object(), bad_id, shell)));
  r = bad_id.wait();
  ASSERT_FALSE(r);
  // The exact code proves that the identifier was refused, and not some later step of the erase.
  EXPECT_EQ(r.error().text(), "APP_DATA_ERASE.scope");
  EXPECT_FALSE(exited);
}

}  // namespace
}  // namespace corvale::commands
