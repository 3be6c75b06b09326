// translate_lines: one batch of the translation worker turned into one
// completion request per non-blank line to the language-model server, sent
// on at most as many threads as the server has slots, answers in line order.
//
//   const TargetLanguage* row = target_language("en");
//   auto out = translate_lines(server, *row, lines, context, hints);
//   // one text per input line ("" for blank lines), or the first failure
//
// Lines and context lines are trimmed (White_Space) and cut to 400
// characters; a line's context is the last two texts of its context entry.
// The prompt is the recipe's prefix + build_prompt_body + its suffix, and
// n_predict = min(3 × characters + 24, 256). The body is
// {"cache_prompt":true,"n_predict":N,"prompt":…,"repeat_penalty":R,
//  "temperature":0.0,"top_k":1}. A failing request stops the other threads
// from taking new lines; the failure of the earliest-started thread that
// failed is the batch's. Answers are white-space normalised and cut to 4096
// characters. Every failure has the code "runtime_failed".
#pragma once  // Map: docs/architecture.md#translation

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "records/pack_spec.h"
#include "records/translation_hints.h"
#include "translation/engine/translation_server.h"
#include "translation/glossary/hint_terms.h"
#include "translation/mod/speech_level.h"

namespace corvale::translation {

// One supported target: its code, the name put into "{target}", the style
// put into "{style}" for plain speech, and whether the Chinese templates and
// glossary wording apply.
struct TargetLanguage {
  std::string_view code;
  std::string_view prompt_name;
  std::string_view style;
  bool chinese = false;
};

// The row of "ko", "en", "zh" or "zh-hant" (exact bytes); null otherwise.
const TargetLanguage* target_language(std::string_view code);

struct CompletionJob {
  std::string prompt;
  size_t line = 0;
  uint64_t n_predict = 0;
};

inline constexpr size_t kMaxPromptLineChars = 400;
inline constexpr size_t kMaxAnswerChars = 4096;
inline constexpr size_t kMaxQuotedErrorChars = 300;
inline constexpr size_t kMaxGlossaryHintPairs = 8;
inline constexpr size_t kMaxRequestTerms = 64;
inline constexpr uint32_t kCompletionTimeoutSeconds = 120;

// The JSON body of one job's request; `repeat_penalty` is the recipe's
// 32-bit value widened, null when not finite.
std::string completion_request_body(const CompletionJob& job, float repetition_penalty);

// The text between the recipe's prefix and suffix: the glossary block (when
// any pair applies) and the filled-in instruction. `line` and `context` are
// already prepared (trimmed, cut; at most two context lines, oldest first).
std::string build_prompt_body(const records::Recipe& recipe, const TargetLanguage& row,
                              std::string_view line, const std::vector<std::string>& context,
                              const records::Hints& hints);

// The seed terms found in the line for the target, as (Japanese form,
// equivalent) in table order; longer forms are matched first and blank
// what they cover, so 竹耳かき does not also count as 耳かき.
std::vector<records::TermPair> seed_term_hints(std::string_view target, std::string_view line);

// The line's own level, else that of the nearest deciding context line,
// else plain when a sentence piece ends (past closing punctuation, at least
// 3 bytes) in だ, た, る, い, て or う; none otherwise.
std::optional<SpeechLevel> context_speech_level(std::string_view line,
                                                const std::vector<std::string>& context);

// The request terms of a work's hint terms: (form, target) for every form of
// every term in order, 64 at most.
std::vector<records::TermPair> collect_limited_items(const std::vector<HintTerm>& terms);

Result<std::vector<std::string>, EngineFailure> translate_lines(
    const TranslationServer& server, const TargetLanguage& row,
    const std::vector<std::string>& lines, const std::vector<std::vector<std::string>>& context,
    const records::Hints& hints);

}  // namespace corvale::translation
