/*
 * Renders one failure for each way a store request can end badly and compares the whole text, so a
 * change in a prefix, a parameter name, the spacing or the escaping shows up here.
 */
#include "dlsite/store_failure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvale::dlsite {
namespace {

// Each failure the store status reports, as the interface receives it: a
// code it decodes, with the cause among the code's parameters.
TEST(StoreFailureText, EachCaseIsAnErrorTextWithItsCode) {
  const storage::StorageError closed{storage::Closed{}};
  // Taken from storage::to_string so that the cases do not fix the storage layer's own wording.
  // The not_recorded cases paste this text into a JSON string as it is, which matches only while
  // it holds nothing that JSON must escape.
  const std::string closed_text = "STORAGE_ERROR: " + storage::to_string(closed);
  struct Case {
    const char* name;
    StoreFailure failure;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"client", StoreFailure{store_failure::Client{"curl: \"init\" failed"}},
       R"(DLSITE_CLIENT {"cause":"curl: \"init\" failed"})"},
      {"storage", StoreFailure{store_failure::Storage{closed}}, closed_text},
      {"answer", StoreFailure{store_failure::Answer{"HTTP_404"}}, "HTTP_404"},
      {"transport", StoreFailure{store_failure::Answer{"NETWORK: Connection refused"}},
       "NETWORK: Connection refused"},
      {"stopped", StoreFailure{store_failure::Stopped{"TIMEOUT"}}, "DLSITE_NETWORK: TIMEOUT"},
      {"not recorded", not_recorded(StoreFailure{store_failure::Answer{"HTTP_403"}}, closed),
       R"(DLSITE_NOT_RECORDED {"error":"HTTP_403","detail":")" + closed_text + R"("})"},
      {"stop not recorded", not_recorded(StoreFailure{store_failure::Stopped{"TIMEOUT"}}, closed),
       R"(DLSITE_NOT_RECORDED {"error":"DLSITE_NETWORK: TIMEOUT","detail":")" + closed_text +
           R"("})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store_failure_text(c.failure), c.text);
  }
}

}  // namespace
}  // namespace corvale::dlsite
