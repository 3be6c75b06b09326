// Voice measurements of a chunk: exact form, reader rules and the check that
// keeps values that are not finite out of a reply.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "records/acoustic_features.h"

namespace corvale::records {
namespace {

Result<AcousticFeatures, json::JsonError> read(std::string_view text) {
  return json::from_json<AcousticFeatures>(text);
}

TEST(AcousticFeatures, Golden) {
  AcousticFeatures a;
  a.mean_pitch_hz = 220.5f;
  a.rms_energy = 0.025f;
  a.spectral_centroid_hz = 1843.75f;
  a.spectral_tilt_db_per_octave = -6.0f;
  a.voicing_ratio = 0.1f;
  a.is_whisper = true;
  a.voiced_frames = 10;
  a.total_frames = 100;
  const std::string golden =
      "{\"mean_pitch_hz\":220.5,\"rms_energy\":0.025,\"spectral_centroid_hz\":1843.75,"
      "\"spectral_tilt_db_per_octave\":-6.0,\"voicing_ratio\":0.1,\"is_whisper\":true,"
      "\"voiced_frames\":10,\"total_frames\":100}";
  EXPECT_EQ(write_acoustic_features(a), golden);
  auto back = read(golden);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, a);

  // An empty part: all zero, no pitch; every key kept.
  EXPECT_EQ(write_acoustic_features(AcousticFeatures{}),
            "{\"mean_pitch_hz\":null,\"rms_energy\":0.0,\"spectral_centroid_hz\":0.0,"
            "\"spectral_tilt_db_per_octave\":0.0,\"voicing_ratio\":0.0,\"is_whisper\":false,"
            "\"voiced_frames\":0,\"total_frames\":0}");
}

TEST(AcousticFeatures, ReaderForms) {
  const char* without_pitch =
      "{\"rms_energy\":0.5,\"spectral_centroid_hz\":1,\"spectral_tilt_db_per_octave\":-2,"
      "\"voicing_ratio\":1,\"is_whisper\":false,\"voiced_frames\":3,\"total_frames\":3}";
  auto r = read(without_pitch);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_FALSE(r->mean_pitch_hz.has_value());
  EXPECT_EQ(r->voicing_ratio, 1.0f);
  EXPECT_EQ(r->spectral_tilt_db_per_octave, -2.0f);

  auto arr = read("[null,0.5,1,-2,1,false,3,3]");
  ASSERT_TRUE(arr.ok());
  EXPECT_EQ(*arr, *r);

  auto huge = read("[100,1e39,0,0,0,false,0,0]");
  ASSERT_TRUE(huge.ok());
  EXPECT_TRUE(std::isinf(huge->rms_energy));

  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"{\"rms_energy\":0.5,\"spectral_centroid_hz\":1,\"spectral_tilt_db_per_octave\":-2,"
       "\"voicing_ratio\":1,\"voiced_frames\":3,\"total_frames\":3}",
       "missing field `is_whisper`"},
      {"[null,null,1,-2,1,false,3,3]", "invalid type: null, expected f32"},
      {"[null,0.5,1,-2,1,false,2.5,3]", "invalid type: floating point `2.5`, expected u32"},
      {"[null,0.5,1,-2,1,0,3,3]", "invalid type: integer `0`, expected a boolean"},
      {"[null,0.5,1,-2,1,false,3]",
       "invalid length 7, expected struct AcousticFeatures with 8 elements"},
  };
  for (const Case& c : cases) {
    auto bad = read(c.text);
    ASSERT_FALSE(bad.ok()) << c.text;
    EXPECT_EQ(bad.error().message, c.message) << c.text;
  }
}

TEST(AcousticFeatures, ValuesThatAreNotFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();

  AcousticFeatures pitch_only;
  pitch_only.mean_pitch_hz = nan;
  EXPECT_TRUE(check_acoustic_finite(pitch_only).ok());
  // A pitch that is not finite is written null and reads back as absent.
  auto back = read(write_acoustic_features(pitch_only));
  ASSERT_TRUE(back.ok());
  EXPECT_FALSE(back->mean_pitch_hz.has_value());

  AcousticFeatures energy;
  energy.rms_energy = inf;
  const std::string text = write_acoustic_features(energy);
  EXPECT_NE(text.find("\"rms_energy\":null"), std::string::npos);
  EXPECT_FALSE(read(text).ok());
  auto refused = check_acoustic_finite(energy);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "acoustic feature `rms_energy` is not finite");

  AcousticFeatures ratio;
  ratio.voicing_ratio = nan;
  EXPECT_FALSE(check_acoustic_finite(ratio).ok());
}

}  // namespace
}  // namespace corvale::records
