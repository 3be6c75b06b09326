// subtitle_attach through the dispatcher: the file picker when no path is
// given, the drop grant a sent path must claim (canonical forms, one claim,
// 30 seconds on the desktop state's clock), and the answer's shape.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_picker.h"
#include "roots/drop_grants.h"
#include "studio_commands_fixture.h"

namespace corvale::commands {
namespace {

using testing::FakePicker;
using testing::StudioCommands;

struct AttachFixture : StudioCommands {
  std::shared_ptr<FakePicker> picker = [this] {
    auto p = std::make_shared<FakePicker>();
    objects->manage<DialogProvider>(p);
    return p;
  }();
  int64_t work_id = work("W");
  studio::testing::Track t = track(work_id, "Track 01");
  int64_t run_id = run(t.file);
  int64_t s0 = span(run_id, 0);
  std::string drops = dir.path() + "/drops";
  std::string sub = [this] {
    std::filesystem::create_directory(drops);
    return subtitle("Track 01.srt");
  }();

  // A subtitle file in the drop folder with one cue at the span's start.
  std::string subtitle(const std::string& name) {
    const std::string path = drops + "/" + name;
    std::ofstream(path, std::ios::binary) << "1\n00:00:00,000 --> 00:00:01,000\nline\n";
    return path;
  }
  DesktopState& state() { return *objects->find<DesktopState>(); }
  void drop(const std::vector<std::string>& paths) {
    roots::record_drop_grants(drop_grants_of(state()), paths);
  }
  std::string attach(const std::string& path, const std::string& languages = "[\"ko\"]") {
    return call("subtitle_attach", "{\"path\":" + json::to_json(path) +
                                       ",\"languages\":" + languages + "}");
  }
  std::string ok_answer(const std::string& language = "ko") {
    return "ok {\"media_id\":" + std::to_string(t.media) +
           ",\"track\":\"Track 01\",\"language\":\"" + language +
           "\",\"applied\":1,\"unmatched\":0}";
  }
  int64_t own_rows() {
    return value("SELECT count(*) FROM transcript_translation WHERE model_revision='own'");
  }
};

TEST(SubtitleAttach, WithoutAPathThePickerChoosesTheFile) {
  AttachFixture f;
  f.picker->cancel();
  EXPECT_EQ(f.call("subtitle_attach", "{\"languages\":[\"ko\"]}"), "ok null");
  ASSERT_TRUE(f.picker->last);
  EXPECT_EQ(f.picker->last->kind, DialogKind::Files);
  EXPECT_FALSE(f.picker->last->multiple);
  EXPECT_EQ(f.picker->last->title, "");
  EXPECT_EQ(f.picker->last->filters,
            (std::vector<DialogFilter>{{"Subtitles", {"srt", "vtt", "lrc"}}}));
  EXPECT_EQ(f.own_rows(), 0);

  f.picker->answer.reset();  // the reply is dropped unanswered
  EXPECT_EQ(f.call("subtitle_attach", "{\"path\":null,\"languages\":[\"ko\"]}"),
            "err DIALOG_CLOSED");

  // A picked file needs no grant, and the mediaId chooses the track.
  f.picker->choose(f.subtitle("unrelated name.srt"));
  EXPECT_EQ(f.call("subtitle_attach", "{\"mediaId\":" + std::to_string(f.t.media) +
                                          ",\"path\":null,\"languages\":[\"ko\"]}"),
            f.ok_answer());
  EXPECT_EQ(f.own_rows(), 1);
}

TEST(SubtitleAttach, ASentPathMustClaimALiveDropGrant) {
  AttachFixture f;
  f.drop({f.sub});
  EXPECT_EQ(f.attach(f.sub), f.ok_answer());
  EXPECT_EQ(f.attach(f.sub), "err SUBTITLE_NOT_ALLOWED");  // the grant is used up

  f.drop({f.sub});
  f.clock->advance(std::chrono::seconds(31));
  EXPECT_EQ(f.attach(f.sub), "err SUBTITLE_NOT_ALLOWED");  // expired

  const std::string never = f.subtitle("Never.srt");
  EXPECT_EQ(f.attach(never), "err SUBTITLE_NOT_ALLOWED");

  // A link to a subtitle file is not granted when dropped.
  std::filesystem::create_symlink(f.sub, f.drops + "/link.srt");
  f.drop({f.drops + "/link.srt"});
  EXPECT_EQ(f.attach(f.drops + "/link.srt"), "err SUBTITLE_NOT_ALLOWED");
  EXPECT_EQ(f.own_rows(), 1);
}

TEST(SubtitleAttach, OtherSpellingsOfTheDroppedFile) {
  AttachFixture f;
  std::filesystem::create_directory_symlink(f.drops, f.dir.path() + "/via");
  const std::string upper = f.subtitle("TRACK 01.srt");  // another file on Linux
  for (const std::string& spelling :
       {f.drops + "/./Track 01.srt", f.dir.path() + "/via/Track 01.srt",
        f.drops + "/../drops/Track 01.srt"}) {
    f.drop({f.sub});
    EXPECT_EQ(f.attach(spelling), f.ok_answer()) << spelling;
  }
  f.drop({f.sub});
  EXPECT_EQ(f.attach(upper), "err SUBTITLE_NOT_ALLOWED");
  EXPECT_TRUE(roots::peek_drop_grant(drop_grants_of(f.state()), f.sub));
}

TEST(SubtitleAttach, WhatFailsBeforeAndAfterTheClaim) {
  AttachFixture f;
  f.drop({f.sub});
  // Nothing at the path: refused before the claim, so the grant stays.
  EXPECT_EQ(f.attach(f.drops + "/missing.srt"), "err SUBTITLE_EMPTY");
  EXPECT_TRUE(roots::peek_drop_grant(drop_grants_of(f.state()), f.sub));

  // Without languages the arguments do not decode; the grant stays.
  EXPECT_EQ(f.call("subtitle_attach", "{\"path\":" + json::to_json(f.sub) + "}").rfind("err ", 0),
            0u);
  EXPECT_EQ(f.call("subtitle_attach", "{\"path\":" + json::to_json(f.sub) +
                                          ",\"languages\":\"ko\"}")
                .rfind("err ", 0),
            0u);
  EXPECT_TRUE(roots::peek_drop_grant(drop_grants_of(f.state()), f.sub));

  // An empty language list is refused by the attach, after the claim.
  EXPECT_EQ(f.attach(f.sub, "[]"), "err SUBTITLE_LANGUAGE");
  EXPECT_FALSE(roots::peek_drop_grant(drop_grants_of(f.state()), f.sub));

  // A dropped folder passes the claim and is no subtitle file.
  const std::string folder = f.dir.path() + "/Album.srt";
  std::filesystem::create_directory(folder);
  f.drop({folder});
  EXPECT_EQ(f.attach(folder), "err SUBTITLE_EMPTY");
  EXPECT_FALSE(roots::peek_drop_grant(drop_grants_of(f.state()), folder));

  // The attach's own refusals come through as bare codes.
  f.drop({f.subtitle("Nobody.srt")});
  EXPECT_EQ(f.attach(f.drops + "/Nobody.srt"), "err SUBTITLE_NO_TRACK");
  EXPECT_EQ(f.own_rows(), 0);
}

}  // namespace
}  // namespace corvale::commands
