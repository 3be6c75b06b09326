// The tray item's library loads by the name its package installs, with every
// function the tray item calls; without a session bus the prelude says so
// and why, rather than the indicator failing later.
#include "shell/gtk/tray_prelude.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/gtk/tray_library.h"

namespace corvale::shell {
namespace {

TEST(TrayLibraryTest, LoadsEveryFunctionTheTrayItemCalls) {
  auto lib = tray_library();
  ASSERT_TRUE(lib.ok()) << lib.error().message;
  const TrayLibrary& f = **lib;
  EXPECT_NE(f.indicator_new, nullptr);
  EXPECT_NE(f.set_title, nullptr);
  EXPECT_NE(f.set_menu, nullptr);
  EXPECT_NE(f.set_secondary_activate_target, nullptr);
  EXPECT_NE(f.set_status, nullptr);
  auto again = tray_library();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *lib);
}

// Runs first in its own program, so that no shared connection was made.
TEST(TrayPreludeTest, WithoutASessionBusTheTrayIsLeftOutWithTheReason) {
  const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::optional<std::string> kept;
  if (before) kept = before;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent-corvale-test/bus", 1);
  {
    TrayPrelude tray;
    EXPECT_FALSE(tray.session_bus());
    EXPECT_FALSE(tray.error().empty());
    // Asking again gives the same answer without a second attempt.
    EXPECT_FALSE(tray.session_bus());
  }
  if (kept)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kept->c_str(), 1);
  else
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace corvale::shell
