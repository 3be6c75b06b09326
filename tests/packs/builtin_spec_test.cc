#include "packs/builtin_spec.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json.h"

namespace corvale::packs {
namespace {

constexpr char kPrimaryPath[] =
    "/tencent/Hy-MT2-1.8B-GGUF/resolve/a0c709d9fac510f2c807aa3af52872340dc37a4a/";
constexpr char kMirrorPath[] =
    "/models/Tencent-Hunyuan/Hy-MT2-1.8B-GGUF/resolve/00451019639c4214392db1f02a9ee824e223f1e4/";

TEST(BuiltinTranslationSpec, IdentityAndFiles) {
  const records::PackSpec spec = builtin_translation_spec();
  const records::TranslationPackSource source = builtin_translation_source();
  EXPECT_EQ(spec.id, "hy-mt2-1.8b");
  EXPECT_EQ(spec.revision, "hy-mt2-1.8b@gguf-a0c709d:q4km-llama");
  EXPECT_EQ(spec.dir, "hy-mt2-1.8b-gguf-a0c709d-q4km-llama");
  EXPECT_NE(spec.id, spec.dir);
  for (const std::string* field : {&spec.id, &spec.dir}) {
    EXPECT_EQ(field->find_first_of("@:"), std::string::npos) << *field;
  }
  EXPECT_EQ(spec.name, "Hy-MT2-1.8B");
  EXPECT_EQ(spec.license, "Apache-2.0");
  EXPECT_EQ(spec.model, "Hy-MT2-1.8B-Q4_K_M.gguf");
  EXPECT_EQ(spec.tokenizer, spec.model);

  ASSERT_EQ(spec.files.size(), 2u);
  EXPECT_EQ(spec.files[0].name, spec.model);
  EXPECT_EQ(spec.files[0].bytes, 1133080448u);
  EXPECT_EQ(spec.files[0].sha256, source.model_sha256);
  EXPECT_EQ(spec.files[1].name, "LICENSE.txt");
  EXPECT_EQ(spec.files[1].bytes, 11639u);
  EXPECT_EQ(spec.files[1].sha256, source.license_sha256);
  for (const records::PackFile& f : spec.files) {
    EXPECT_EQ(f.url, source.primary_hub + kPrimaryPath + f.name);
    EXPECT_EQ(f.mirrors, std::vector<std::string>{source.mirror_hub + kMirrorPath + f.name});
  }
  EXPECT_EQ(spec, builtin_translation_spec());  // fresh and equal every time
}

TEST(BuiltinTranslationSpec, RecipeKeepsTheModelsOwnTokens) {
  const records::Recipe r = builtin_translation_spec().recipe;
  EXPECT_EQ(r.prefix, "<\uFF5Chy_begin\u2581of\u2581sentence\uFF5C><\uFF5Chy_User\uFF5C>");
  EXPECT_EQ(r.suffix, "<\uFF5Chy_Assistant\uFF5C>");
  EXPECT_EQ(r.prefix.size(), 47u);
  EXPECT_EQ(r.instruction.size(), 142u);
  ASSERT_TRUE(r.chinese_instruction && r.style_instruction && r.chinese_style_instruction);
  EXPECT_EQ(r.chinese_instruction->size(), 106u);
  EXPECT_EQ(r.style_instruction->size(), 126u);
  EXPECT_EQ(r.chinese_style_instruction->size(), 96u);
  EXPECT_EQ(r.suffix.size(), 20u);
  EXPECT_TRUE(r.instruction.ends_with(":\n\n{text}"));
  EXPECT_NE(r.style_instruction->find("[{style}]:\n\n{text}"), std::string::npos);
  EXPECT_NE(r.chinese_style_instruction->find("\u3002\n"), std::string::npos);
  EXPECT_EQ(r.eos, std::vector<uint32_t>{120020});
  EXPECT_EQ(r.repetition_penalty, 1.05f);
  EXPECT_EQ(json::format_f64(r.repetition_penalty), "1.0499999523162842");
}

TEST(BuiltinTranslationSpec, JsonRoundTripsWithEveryField) {
  const records::PackSpec spec = builtin_translation_spec();
  const std::string text = json::to_json(spec);
  for (const char* key : {"\"id\"",
                          "\"revision\"",
                          "\"dir\"",
                          "\"name\"",
                          "\"license\"",
                          "\"model\"",
                          "\"tokenizer\"",
                          "\"files\"",
                          "\"url\"",
                          "\"bytes\"",
                          "\"sha256\"",
                          "\"mirrors\"",
                          "\"recipe\"",
                          "\"prefix\"",
                          "\"chinese_instruction\"",
                          "\"style_instruction\"",
                          "\"chinese_style_instruction\"",
                          "\"suffix\"",
                          "\"eos\"",
                          "\"repetition_penalty\":1.05"}) {
    EXPECT_NE(text.find(key), std::string::npos) << key;
  }
  auto back = json::from_json<records::PackSpec>(text);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, spec);
}

}  // namespace
}  // namespace corvale::packs
