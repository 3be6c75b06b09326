// The regex library the tokenizer links also exports the POSIX names
// regcomp, regexec, regfree and regerror. Every library of the process
// (Mesa and GLib among them) must still find the C library's: a regcomp
// of one and a regexec of the other fail or hang.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <regex.h>

#include <string>

#include "semantic/tokenizer/regex.h"

namespace {

TEST(PosixRegexNames, StayWithTheCLibrary) {
  // Keeps the regex library linked into this program, as into the desktop's.
  ASSERT_TRUE(corvale::semantic::tokenizer::Regex::compile("a+").ok());
  for (const char* name : {"regcomp", "regexec", "regfree", "regerror"}) {
    void* found = dlsym(RTLD_DEFAULT, name);
    ASSERT_NE(found, nullptr) << name;
    Dl_info info{};
    ASSERT_NE(dladdr(found, &info), 0) << name;
    const std::string file = info.dli_fname ? info.dli_fname : "";
    EXPECT_EQ(file.find("onig"), std::string::npos) << name << " is bound to " << file;
  }
  regex_t re;
  ASSERT_EQ(regcomp(&re, "^corv", REG_EXTENDED | REG_NOSUB), 0);
  EXPECT_EQ(regexec(&re, "corvale", 0, nullptr, 0), 0);
  EXPECT_EQ(regexec(&re, "a corvale", 0, nullptr, 0), REG_NOMATCH);
  regfree(&re);
}

}  // namespace
