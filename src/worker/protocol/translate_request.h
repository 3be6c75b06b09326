// The translation worker's messages. Request (parent to worker), variants in
// this order, with the parent's JSON forms:
//
//   Configure     {"Configure":EngineConfig}   (records/engine_config.h)
//   Translate     {"Translate":{"target":"ko","lines":[…],"context":[[…],…],
//                  "hints":Hints}}             (records/translation_hints.h)
//   Shutdown      "Shutdown"
//   CrashForTest  "CrashForTest"
//
// Response (worker to parent):
//
//   Ready         {"Ready":{"revision":"…","threads":8,"gpu":false}}
//   Translated    {"Translated":{"lines":[…],"elapsed_ms":12}}
//   Failed        {"Failed":{"code":"…","message":"…"}}
//
// serialize_translate_request: the compact body, every field written
// (`mirrors` of a PackFile only when not empty, `repetition_penalty` as the
// shortest float text with ".0" for whole values). A pack_dir or
// runtime_path that is not UTF-8 fails with "path contains invalid UTF-8
// characters" and gives no body.
//
// parse_translate_request(body): one request, only whitespace after it.
// "Shutdown" and "CrashForTest" are read as bare strings or {"Name":null};
// a bare "Configure" or "Translate" is "invalid type", any other name
// "unknown variant" listing the four. The object form holds exactly one
// key. Records come as an object (keys in any order, unknown keys skipped,
// a repeated key refused at once, the first missing required field named)
// or as an array of their values in declaration order, where only trailing
// fields with a default may be left off. Absent `context` is empty, absent
// `hints` has no terms, no tone and is not strict. Errors are the JSON
// reader's, with line and column. The reader checks forms only: targets,
// batch sizes and the pack are the engine's to judge.
//
// parse_translate_response / serialize_translate_response: the replies by
// the same rules.
#pragma once  // Map: docs/architecture.md#worker

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "records/engine_config.h"
#include "records/translation_hints.h"

namespace corvale::worker {
namespace translate_request {

struct Translate {
  std::string target;  // "ko", "en", "zh" or "zh-hant" for the engine to accept
  std::vector<std::string> lines;
  std::vector<std::vector<std::string>> context;  // n-th list: earlier lines for line n
  records::Hints hints;
  friend bool operator==(const Translate&, const Translate&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Translate, "Request::Translate", CORVALE_FIELD(target),
                            CORVALE_FIELD(lines), CORVALE_FIELD(context).or_default(),
                            CORVALE_FIELD(hints).or_default());

struct Shutdown {
  friend bool operator==(const Shutdown&, const Shutdown&) = default;
};

struct CrashForTest {
  friend bool operator==(const CrashForTest&, const CrashForTest&) = default;
};

}  // namespace translate_request

using TranslateRequest = std::variant<records::EngineConfig, translate_request::Translate,
                                      translate_request::Shutdown, translate_request::CrashForTest>;

namespace translate_request {
CORVALE_JSON_VARIANT(TranslateRequest, "Request", "Configure", "Translate", "Shutdown",
                     "CrashForTest");
}  // namespace translate_request

namespace translate_response {

struct Ready {
  std::string revision;  // the revision of the configured pack
  uint64_t threads = 0;
  bool gpu = false;
  friend bool operator==(const Ready&, const Ready&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Ready, "Response::Ready", CORVALE_FIELD(revision),
                            CORVALE_FIELD(threads), CORVALE_FIELD(gpu));

struct Translated {
  std::vector<std::string> lines;  // one a request line, in order
  uint64_t elapsed_ms = 0;
  friend bool operator==(const Translated&, const Translated&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Translated, "Response::Translated", CORVALE_FIELD(lines),
                            CORVALE_FIELD(elapsed_ms));

struct Failed {
  std::string code;  // short machine code, e.g. "not_configured"
  std::string message;
  friend bool operator==(const Failed&, const Failed&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Failed, "Response::Failed", CORVALE_FIELD(code),
                            CORVALE_FIELD(message));

}  // namespace translate_response

using TranslateResponse = std::variant<translate_response::Ready, translate_response::Translated,
                                       translate_response::Failed>;

namespace translate_response {
CORVALE_JSON_VARIANT(TranslateResponse, "Response", "Ready", "Translated", "Failed");
}  // namespace translate_response

Result<std::string, json::JsonError> serialize_translate_request(const TranslateRequest& request);
Result<TranslateRequest, json::JsonError> parse_translate_request(std::string_view body);

std::string serialize_translate_response(const TranslateResponse& response);
Result<TranslateResponse, json::JsonError> parse_translate_response(std::string_view body);

}  // namespace corvale::worker
