/*
 * Checks how generate options are read from JSON, written back and hashed into a configuration
 * digest. The reader is driven with absent, null, object and array input and with input it must
 * refuse. The writer's text has to read back to equal options, and the digest is compared with a
 * fixed value and with a hash of the exact text it covers. The digest matters beyond these tests,
 * since job keys are built from it.
 */
#include "jobs/generate/generate_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/hash.h"
#include "json/value.h"

namespace corvale::jobs {
namespace {

// Absent text goes in as a null pointer. Text that does not parse also fails the test, so a
// nullopt result without a recorded failure means that the options reader refused the value.
std::optional<GenerateOptions> read(const std::optional<std::string>& text) {
  if (!text) return *read_generate_options(nullptr);
  auto value = json::parse(*text);
  EXPECT_TRUE(value.ok()) << *text;
  if (!value.ok()) return std::nullopt;
  auto options = read_generate_options(&*value);
  if (!options.ok()) return std::nullopt;
  return *options;
}

TEST(GenerateOptionsTest, ReadingFollowsTheDefaultsOfEachForm) {
  const GenerateOptions defaults{};
  // null and an absent argument leave retry off, whereas an empty object or array turns it on; the
  // other flags default alike in both.
  GenerateOptions all_but_overwrite = defaults;
  all_but_overwrite.retry = true;
  struct Case {
    std::optional<std::string> text;  // none: the argument is absent
    std::optional<GenerateOptions> want;  // none: an error
  };
  // Array elements fill the flags in declaration order and the rest keep their defaults:
  // [false,false,true] sets cover, sprites and phash, then oshash is true, overwrite false and
  // retry true. A seventh element is refused, while an unknown object key is ignored.
  const Case cases[] = {
      {std::nullopt, defaults},
      {"null", defaults},
      {"{}", all_but_overwrite},
      {"[]", all_but_overwrite},
      {R"({"phash":false,"overwrite":true,"other":7})",
       GenerateOptions{true, true, false, true, true, true}},
      {"[false,false,true]", GenerateOptions{false, false, true, true, false, true}},
      {"[false,false,true,false,true,false]",
       GenerateOptions{false, false, true, false, true, false}},
      {"[true,true,true,true,true,true,true]", std::nullopt},
      {R"({"phash":"yes"})", std::nullopt},
      {R"({"retry":null})", std::nullopt},
      {"[true,1]", std::nullopt},
      {"true", std::nullopt},
      {"\"phash\"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.text), c.want) << c.text.value_or("(absent)");
  }
}

TEST(GenerateOptionsTest, ARepeatedKeyIsRefused) {
  // The JSON reader refuses it already; a value built in code is checked too.
  json::Value built = json::Value::object();
  built.as_object()->emplace_back("phash", json::Value(true));
  built.as_object()->emplace_back("phash", json::Value(false));
  auto options = read_generate_options(&built);
  ASSERT_FALSE(options.ok());
  EXPECT_EQ(options.error(), "duplicate field `phash`");
}

TEST(GenerateOptionsTest, TheWriterIsCompactInTableOrderAndReadsBack) {
  const GenerateOptions options{false, false, true, true, false, true};
  const std::string text = write_generate_options(options);
  EXPECT_EQ(text,
            R"({"cover":false,"sprites":false,"phash":true,"oshash":true,"overwrite":false,"retry":true})");
  EXPECT_EQ(read(text), options);
}

TEST(GenerateOptionsTest, TheDigestHashesTheFiveKeyTextAndIgnoresOverwriteAndRetry) {
  // sha256sum of the phash-only text, computed outside the program.
  const std::string phash_only =
      "d203ec28e5b9832f0c06aa1c5482abdff3d59c0410a0f6fc4b15ada0eeed84ce";
  EXPECT_EQ(generate_config_digest(kPhashOnlyOptions), phash_only);
  // The hashed text has its keys in alphabetical order and includes recipe, unlike the writer's
  // text. A change of key, order or spacing would change the digest and with it the job keys.
  EXPECT_EQ(sha256_hex(R"({"cover":false,"oshash":false,"phash":true,"recipe":"v1","sprites":false})"),
            phash_only);

  for (const bool overwrite : {false, true}) {
    for (const bool retry : {false, true}) {
      GenerateOptions o = kPhashOnlyOptions;
      o.overwrite = overwrite;
      o.retry = retry;
      EXPECT_EQ(generate_config_digest(o), phash_only) << overwrite << retry;
    }
  }
  // Each of the four hashed flags changes the digest.
  GenerateOptions flags[4];
  // Each entry starts from the phash-only options, so the one flipped flag accounts for the new
  // digest.
  for (auto& f : flags) f = kPhashOnlyOptions;
  flags[0].cover = true;
  flags[1].sprites = true;
  flags[2].phash = false;
  flags[3].oshash = true;
  for (const auto& f : flags) {
    const std::string d = generate_config_digest(f);
    EXPECT_NE(d, phash_only) << write_generate_options(f);
    EXPECT_EQ(d.size(), 64u);
    EXPECT_EQ(d.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

}  // namespace
}  // namespace corvale::jobs
