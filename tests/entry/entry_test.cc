#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <thread>

#include <asio/post.hpp>

#include "entry/display_path.h"
#include "entry/worker_role.h"

namespace corvale::entry {
namespace {

std::string read_all(std::FILE* f) {
  std::rewind(f);
  std::string out;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

TEST(WorkerRole, ExitCodesAndTheFailureLine) {
  std::vector<std::string_view> args{"corvale", "--worker"};
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  WorkerFlags seen{};
  int code = run_worker_role(
      {.semantic = true}, args,
      [&](asio::io_context&, const WorkerFlags& flags,
          std::span<const std::string_view>) -> Result<void, std::string> {
        seen = flags;
        return {};
      },
      err);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(seen.semantic);
  EXPECT_EQ(read_all(err), "");

  code = run_worker_role(
      {}, args,
      [](asio::io_context&, const WorkerFlags&,
         std::span<const std::string_view>) -> Result<void, std::string> {
        return Err{std::string("worker protocol: unexpected message")};
      },
      err);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(read_all(err), "worker: worker protocol: unexpected message\n");
  std::fclose(err);

  err = std::tmpfile();
  code = run_worker_role(
      {}, args,
      [](asio::io_context&, const WorkerFlags&, std::span<const std::string_view>)
          -> Result<void, std::string> { throw std::runtime_error("bad state"); },
      err);
  EXPECT_EQ(code, 101);
  EXPECT_EQ(read_all(err), "worker: panicked: bad state\n");
  std::fclose(err);
}

TEST(WorkerRole, TheLoopRunsOnTheMainThreadRuntime) {
  std::vector<std::string_view> args{"corvale", "--worker"};
  std::thread::id ran_on;
  int code = run_worker_role({}, args,
                             [&](asio::io_context& io, const WorkerFlags&,
                                 std::span<const std::string_view>) -> Result<void, std::string> {
                               asio::post(io, [&] { ran_on = std::this_thread::get_id(); });
                               io.run();
                               return {};
                             });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(PathText, ReplacesBytesThatAreNotUtf8) {
  EXPECT_EQ(path_text_or_dot(std::filesystem::path()), ".");
  EXPECT_EQ(path_text_or_dot(std::filesystem::path("/音声/a b.mp3")), "/音声/a b.mp3");
  EXPECT_EQ(path_text_or_dot(std::string_view("a\xFF"
                                              "b")),
            "a\xEF\xBF\xBD"
            "b");
  // An encoded surrogate and a cut-off sequence.
  EXPECT_EQ(path_text_or_dot(std::string_view("\xED\xA0\x80")),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(path_text_or_dot(std::string_view("x\xE3\x81")), "x\xEF\xBF\xBD");
}

// Runs the program with `args`, standard input from /dev/null; returns the
// exit code and standard error.
std::pair<int, std::string> run_program(const std::string& args) {
  auto err = std::filesystem::temp_directory_path() /
             ("corvale-entry-" + std::to_string(::getpid()) + ".err");
  std::string command = std::string(CORVALE_EXE) + " " + args + " </dev/null 2>" + err.string();
  int status = std::system(command.c_str());
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(err);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

TEST(Program, RolesThroughTheRealEntry) {
  // The image-tagging worker whose input ends before any request.
  auto [worker_code, worker_err] = run_program("--worker");
  EXPECT_EQ(worker_code, 0);
  EXPECT_EQ(worker_err, "");

  auto [late_code, late_err] = run_program("--x --erase-app-data");
  EXPECT_EQ(late_code, 1);
  EXPECT_EQ(late_err.find("worker"), std::string::npos) << late_err;

  // The eraser with no plan on its input: exit code 2, nothing touched.
  auto [erase_code, erase_err] = run_program("--erase-app-data");
  EXPECT_EQ(erase_code, 2);
}

}  // namespace
}  // namespace corvale::entry

#include <pthread.h>

#include "entry/context_thread.h"

namespace corvale::entry {
namespace {

TEST(ContextThread, BuildsOnALargeStackAndReportsAFailureWith101) {
  size_t stack = 0;
  int code = build_on_large_stack([&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  EXPECT_EQ(code, 0);
  EXPECT_GE(stack, kContextStackBytes);

  std::FILE* err = std::tmpfile();
  code = build_on_large_stack([] { throw std::runtime_error("bad asset table"); }, err);
  EXPECT_EQ(code, 101);
  std::rewind(err);
  char buf[256] = {};
  ASSERT_NE(std::fgets(buf, sizeof buf, err), nullptr);
  EXPECT_EQ(std::string(buf),
            "corvale: the generated application context failed during its creation: bad asset "
            "table\n");
  std::fclose(err);
}

// The desktop entry: the context is built on the large stack and handed to
// the run step on the calling thread; a failed build exits 101 unrun.
TEST(ContextThread, TheDesktopEntryRunsOnTheBuiltContext) {
  struct Context {
    size_t stack = 0;
    std::thread::id built_on;
  };
  const auto caller = std::this_thread::get_id();
  bool ran = false;
  int code = run_with_large_stack_context(
      [] {
        Context c;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
          pthread_attr_getstacksize(&attr, &c.stack);
          pthread_attr_destroy(&attr);
        }
        c.built_on = std::this_thread::get_id();
        return c;
      },
      [&](Context& c) {
        ran = true;
        EXPECT_GE(c.stack, kContextStackBytes);
        EXPECT_NE(c.built_on, caller);
        EXPECT_EQ(std::this_thread::get_id(), caller);
        return 7;
      });
  EXPECT_TRUE(ran);
  EXPECT_EQ(code, 7);

  std::FILE* err = std::tmpfile();
  ran = false;
  code = run_with_large_stack_context(
      []() -> Context { throw std::runtime_error("no command table"); },
      [&](Context&) {
        ran = true;
        return 0;
      },
      err);
  EXPECT_EQ(code, 101);
  EXPECT_FALSE(ran);
  std::rewind(err);
  char buf[256] = {};
  ASSERT_NE(std::fgets(buf, sizeof buf, err), nullptr);
  EXPECT_EQ(std::string(buf),
            "corvale: the generated application context failed during its creation: no command "
            "table\n");
  std::fclose(err);
}

}  // namespace
}  // namespace corvale::entry
