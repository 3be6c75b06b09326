// Drop grants: recorded by drops, used up by one check within 30 seconds.
#include <gtest/gtest.h>

#include "commands/roots_test_support.h"
#include "roots/drop_grants.h"

namespace corvale::commands {
namespace {

using testing::RootsFixture;

// Asking uses up a matching grant, so two calls with the same path can differ. Use the peek
// function where the grant must survive the check.
bool recent(RootsFixture& f, const std::string& path) {
  return testing::await_on_runtime(roots::recent_paths(drop_grants_of(f.state), path));
}

TEST(DropGrants, OneCheckWithinThirtySeconds) {
  RootsFixture f;
  const std::string a = f.folder("A");
  const std::string b = f.folder("B");
  roots::record_drop_grants(drop_grants_of(f.state), {a, b});
  f.clock->advance(std::chrono::seconds(10));
  EXPECT_TRUE(recent(f, a));
  EXPECT_FALSE(recent(f, a));  // used up
  // Peeking leaves the grant for b in place, so its later refusal comes from age alone.
  EXPECT_TRUE(roots::peek_drop_grant(drop_grants_of(f.state), b));
  // 10 + 21 = 31 s since the drop, just past the 30 s limit.
  f.clock->advance(std::chrono::seconds(21));
  EXPECT_FALSE(roots::peek_drop_grant(drop_grants_of(f.state), b));
  EXPECT_FALSE(recent(f, b));
}

TEST(DropGrants, WhatIsGrantedAndHowItMatches) {
  RootsFixture f;
  const std::string folder = f.folder("Album");
  testing::make_file(f.files / "Album" / "ep1.SRT");
  testing::make_file(f.files / "Album" / "01.mp3");
  testing::make_file(f.files / "Album" / ".srt");
  const std::string srt = (f.files / "Album" / "ep1.SRT").string();
  const std::string mp3 = (f.files / "Album" / "01.mp3").string();
  EXPECT_TRUE(roots::is_subtitle_file(srt));
  // A name that is only ".srt" has no extension, while ".SRT" after a stem matches in any case.
  EXPECT_FALSE(roots::is_subtitle_file((f.files / "Album" / ".srt").string()));
  EXPECT_FALSE(roots::is_subtitle_file(folder));
  EXPECT_FALSE(roots::is_subtitle_file((f.files / "gone.srt").string()));

  // Dropped with a trailing separator and asked in canonical form.
  roots::record_drop_grants(drop_grants_of(f.state),
                            {folder + "/", srt, mp3, (f.files / "missing").string()});
  // Four paths go in and two grants come out: the folder and the subtitle file. The MP3 is
  // neither, and the missing path does not exist.
  EXPECT_EQ(roots::live_drop_grants(drop_grants_of(f.state)).size(), 2u);
  EXPECT_TRUE(recent(f, folder));
  EXPECT_TRUE(recent(f, srt));
  EXPECT_FALSE(recent(f, mp3));
}

TEST(DropGrants, LargeDropsGrantNothingAndDeletedFoldersNoLongerMatch) {
  RootsFixture f;
  std::vector<std::string> many;
  for (int i = 0; i < 33; ++i) many.push_back(f.folder("f" + std::to_string(i)));
  roots::record_drop_grants(drop_grants_of(f.state), many);
  // A drop that is too large is refused whole, not cut down to the first folders.
  EXPECT_TRUE(roots::live_drop_grants(drop_grants_of(f.state)).empty());

  const std::string gone = f.folder("gone");
  roots::record_drop_grants(drop_grants_of(f.state), {gone});
  // The grant was recorded while the folder existed; the check looks at the disk again, so it
  // fails.
  std::filesystem::remove(gone);
  EXPECT_FALSE(recent(f, gone));
}

TEST(DropGrants, BrokenLockAnswersFalse) {
  RootsFixture f;
  const std::string a = f.folder("A");
  roots::record_drop_grants(drop_grants_of(f.state), {a});
  // The grant is fresh and would match, so the refusal comes from the broken lock.
  f.state.drop_grants->poison();
  EXPECT_FALSE(recent(f, a));
}

}  // namespace
}  // namespace corvale::commands
