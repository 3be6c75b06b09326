// Which family names count as installed, against a fontconfig
// configuration of its own: one font (DejaVu Sans, copied from where the
// machine's fontconfig finds it) and aliases of each binding.
#include "shell/gtk/installed_fonts.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace corvale::shell {
namespace {

namespace fs = std::filesystem;

// The file of the machine's DejaVu Sans (fonts-dejavu-core), or empty.
// Asked of fc-match in a process of its own: loading the machine's whole
// configuration here would leave fontconfig's default configuration, and
// what its parser keeps, in this process.
std::string dejavu_sans_file() {
  std::string file;
  if (FILE* out = ::popen("fc-match -f '%{file}' 'DejaVu Sans:style=Book' 2>/dev/null", "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) file.append(buffer, n);
    ::pclose(out);
  }
  return fs::path(file).filename() == "DejaVuSans.ttf" ? file : std::string();
}

class InstalledFontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string font = dejavu_sans_file();
    ASSERT_FALSE(font.empty()) << "DejaVu Sans is not installed (fonts-dejavu-core)";
    gchar* made = g_dir_make_tmp("corvale-fonts-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    dir_ = made;
    g_free(made);
    fs::create_directories(dir_ / "fonts");
    fs::copy_file(font, dir_ / "fonts" / "DejaVuSans.ttf");
    const std::string conf = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>)" + (dir_ / "fonts").string() +
                             R"(</dir>
  <cachedir>)" + (dir_ / "cache").string() +
                             R"(</cachedir>
  <alias binding="same"><family>Strong Alias</family><accept><family>DejaVu Sans</family></accept></alias>
  <alias><family>Weak Alias</family><default><family>DejaVu Sans</family></default></alias>
  <alias><family>Preferring Alias</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>Helvetica</family><accept><family>DejaVu Sans</family></accept></alias>
  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
</fontconfig>
)";
    config_ = FcConfigCreate();
    ASSERT_TRUE(FcConfigParseAndLoadFromMemory(
        config_, reinterpret_cast<const FcChar8*>(conf.c_str()), FcTrue));
    ASSERT_TRUE(FcConfigBuildFonts(config_));
  }
  void TearDown() override {
    if (config_) FcConfigDestroy(config_);
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  fs::path dir_;
  FcConfig* config_ = nullptr;
};

TEST_F(InstalledFontsTest, KeepsInstalledAndStronglyAliasedFamiliesOnly) {
  InstalledFontFamilies installed(config_);
  EXPECT_EQ(installed.size(), 1u);
  struct Case {
    const char* family;
    bool has;
  };
  const Case cases[] = {
      {"DejaVu Sans", true},
      {"dejavu SANS", true},        // family names compare without case
      {"Strong Alias", true},       // bound strongly: WebKit takes DejaVu Sans for it
      {"Preferring Alias", true},   // a weak name before the strong one still counts
      {"Weak Alias", false},        // only a default after it: WebKit skips it
      {"Arial", true},              // WebKit's alternate Helvetica is aliased strongly
      {"Noto Sans CJK KR", false},  // not in this configuration
      {"-apple-system", false},     // a plain family name to fontconfig
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(installed.has(c.family), c.has) << c.family;
}

// The page's lists as the window gives them: each list without what this
// configuration lacks, the lists that keep everything left out.
TEST_F(InstalledFontsTest, StyleSheetOfTheTrimmedLists) {
  const char* sheet =
      ":root{--font-ko:-apple-system,BlinkMacSystemFont,'Weak Alias','Strong Alias',"
      "\"DejaVu Sans\",sans-serif;--font-ja:'DejaVu Sans',serif;--font-zh:'Gone'}";
  EXPECT_EQ(installed_font_lists_style_sheet(sheet, config_),
            ":root {\n--font-ko: \"Strong Alias\", \"DejaVu Sans\", sans-serif !important;\n}\n");
}

}  // namespace
}  // namespace corvale::shell
