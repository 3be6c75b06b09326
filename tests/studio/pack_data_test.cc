// studio::pack: the work's voice actors and the present primary file of
// each media item, with the stored paths decoded and joined.
#include <gtest/gtest.h>

#include "studio/pack_data.h"
#include "studio_fixture.h"
#include "support/storage_errors.h"

namespace corvale::studio {
namespace {

using testing::await_value;
using testing::StudioCatalogue;

TEST(StudioPack, VoiceActorsAndPresentPrimaryFiles) {
  StudioCatalogue c;
  c.exec("UPDATE library_root SET native_path=X'2F007200' WHERE id=1");  // "/r"
  const int64_t w = c.work("W");
  const int64_t other = c.work("Other");
  c.credit(w, "Ren");
  c.credit(w, "Aoi");
  c.credit(w, "Aoi");  // a second contributor of the same name
  c.credit(w, "Mio", {"illustrator"});
  c.credit(other, "Kai");
  const auto a = c.track(w, "A");
  const auto b = c.track(w, "B");
  const auto gone = c.track(w, "Gone", std::nullopt, std::nullopt, "audio", "missing");
  const auto side = c.track(w, "Side", std::nullopt, std::nullopt, "audio", "present", false);
  c.track(other, "X");
  c.exec("UPDATE file_entry SET byte_size=1234,duration_ms=61000 WHERE id=" +
         std::to_string(a.file));

  auto data = await_value(pack(c.storage, w));
  ASSERT_TRUE(data.ok()) << storage::to_string(data.error());
  EXPECT_EQ(data->voice_actors, (std::vector<std::string>{"Aoi", "Aoi", "Ren"}));
  EXPECT_EQ(data->files.size(), 2u);
  EXPECT_EQ(data->files.at(a.media),
            (PackTrackFile{"/r/f" + std::to_string(a.media), 1234, 61000}));
  EXPECT_EQ(data->files.at(b.media), (PackTrackFile{"/r/f" + std::to_string(b.media), 1, {}}));
  EXPECT_FALSE(data->files.contains(gone.media));
  EXPECT_FALSE(data->files.contains(side.media));

  auto none = await_value(pack(c.storage, 999));
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, PackData{});

  // A root path whose stored form has an odd length does not decode: the
  // decoder's error travels as its display text.
  c.exec("UPDATE library_root SET native_path=X'2F0072' WHERE id=1");
  auto broken = await_value(pack(c.storage, w));
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(corvale::testing::storage_error_text(broken.error()), "invalid scan configuration: invalid UTF-16 path BLOB");
}

}  // namespace
}  // namespace corvale::studio
