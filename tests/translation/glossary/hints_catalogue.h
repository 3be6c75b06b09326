// The translation catalogue fixture with the credit and glossary writers
// the work-hint tests need, and a capture of standard error.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "translation/stage/translation_catalogue.h"

namespace corvale::translation::testing {

using stage::testing::MediaSpec;
using stage::testing::sql_text;

class HintsCatalogue : public stage::testing::TranslationCatalogue {
 protected:
  void credit(int64_t work, const std::string& name, const std::string& role) {
    exec("INSERT INTO contributor(name,kind) VALUES(" + sql_text(name) +
         ",'person');"
         "INSERT INTO work_credit(work_id,contributor_id,role) VALUES(" +
         std::to_string(work) + ",(SELECT max(id) FROM contributor)," + sql_text(role) + ")");
  }

  void glossary(int64_t work, const std::string& source, const std::string& target,
                const std::string& lang = "ko") {
    exec(
        "INSERT INTO glossary_term(scope,scope_id,target_lang,source,target,note) "
        "VALUES('work'," +
        std::to_string(work) + "," + sql_text(lang) + "," + sql_text(source) + "," +
        sql_text(target) + ",'')");
  }
};

// Standard error written while `run` runs.
template <class F>
std::string stderr_of(F run) {
  ::testing::internal::CaptureStderr();
  run();
  return ::testing::internal::GetCapturedStderr();
}

}  // namespace corvale::translation::testing
