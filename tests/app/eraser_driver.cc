// Test stand-in for `corvale --erase-app-data`: runs the eraser with the
// pauses cut to nothing. ERASER_TEST_EXE names the executable whose other
// processes it stops, so the test controls exactly which processes match.
#include <cstdlib>
#include <cstring>

#include "app/eraser.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--erase-app-data") != 0) return 64;
  corvale::app::EraserOptions options;
  options.times.before_first_pass = {};
  options.times.between_passes = {};
  options.times.stop_round_pause = std::chrono::milliseconds(20);
  options.times.erase_round_pause = std::chrono::milliseconds(20);
  options.times.plan_wait = std::chrono::milliseconds(60'000);
  const char* exe = std::getenv("ERASER_TEST_EXE");
  // Without a test executable, match nothing: a path that is no file.
  options.executable = exe ? exe : "/nonexistent/eraser-test-exe";
  return corvale::app::run_erase_app_data(options);
}
