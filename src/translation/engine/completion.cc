/*
 * Translates lines by sending one prompt per non-empty line to a local translation server and
 * collecting the answers in input order. For each line the speech level and the matching glossary
 * terms are worked out first, then woven into the recipe's instruction, and the finished prompts
 * are queued as jobs. A small set of threads takes jobs from a shared counter. The batch succeeds
 * or fails as a whole: one failed request stops further jobs from being taken and its error
 * replaces all results.
 */
#include "translation/engine/completion.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <thread>

#include "base/utf8.h"
#include "json/json.h"
#include "text/unicode.h"
#include "translation/glossary/term_match.h"
#include "translation/mod/seed_terms.h"

namespace corvale::translation {
namespace {

// The answer of "/completion" as far as it is read: other members skipped.
struct CompletionAnswer {
  std::string content;
};
CORVALE_JSON_RECORD(CompletionAnswer, "CompletionAnswer", CORVALE_FIELD(content));

// Callers receive pointers into this table, which stay valid for the whole run.
constexpr TargetLanguage kTargets[] = {
    {"ko", "Korean", "반말", false},
    {"en", "English", "casual, natural spoken English", false},
    {"zh", "中文", "口语化、亲切的语气", true},
    {"zh-hant", "繁体中文", "口語化、親切的語氣", true},
};

// Trimmed of White_Space and cut to `limit` characters.
std::string prepare(std::string_view text, size_t limit) {
  std::u32string_view chars;
  const std::u32string all = text::decode_utf8(text);
  chars = text::trim_white_space(all);
  return text::to_utf8(chars.substr(0, std::min(chars.size(), limit)));
}

// Counts code points, so a cut cannot split a UTF-8 sequence. Text within the limit is returned
// byte for byte.
std::string cut_chars(std::string_view text, size_t limit) {
  const std::u32string chars = text::decode_utf8(text);
  if (chars.size() <= limit) return std::string(text);
  return text::to_utf8(std::u32string_view(chars).substr(0, limit));
}

// The result is built in a separate string and inserted text is not searched again, so a value may
// contain the placeholder itself. `from` must not be empty, since the position would then never
// advance.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t at = s.find(from, pos);
    if (at == std::string::npos) break;
    out.append(s, pos, at - pos).append(to);
    pos = at + from.size();
  }
  out.append(s, pos);
  s = std::move(out);
}

// For Korean an explicit tone hint settles the matter and the context is not consulted. Polite
// speech without `strict` gives no style, which selects the unstyled instruction. In the other
// cases a style is given only when the line or its context reads as casual.
std::optional<std::string_view> style_for(const TargetLanguage& row, std::string_view line,
                                          const std::vector<std::string>& context,
                                          const records::Hints& hints) {
  if (row.code == "ko" && hints.tone) {
    if (*hints.tone == records::SpeechLevel::Banmal)
      return hints.strict ? std::string_view("반말, 문장 끝에 요·습니다를 쓰지 않음")
                          : std::string_view("반말");
    if (hints.strict) return std::string_view("해요체 존댓말, 문장 끝은 요");
    return std::nullopt;
  }
  if (context_speech_level(line, context) == SpeechLevel::Banmal) return row.style;
  return std::nullopt;
}

bool ends_with_plain_stem(std::string_view piece) {
  static constexpr std::string_view kEndings[] = {"だ", "た", "る", "い", "て", "う"};
  // Each ending is one character of three UTF-8 bytes, so a shorter piece cannot match.
  if (piece.size() < 3) return false;
  return std::any_of(std::begin(kEndings), std::end(kEndings),
                     [&](std::string_view e) { return piece.ends_with(e); });
}

struct Outcome {
  size_t line = 0;
  Result<std::string, EngineFailure> answer;
};

// Transport errors, other statuses and unreadable answers all come back as "runtime_failed" and
// differ only in their message. The server's error text is made valid UTF-8 before it is cut,
// because the cut decodes it.
Result<std::string, EngineFailure> run_job(const TranslationServer& server, const CompletionJob& job,
                                           float penalty) {
  const std::string body = completion_request_body(job, penalty);
  auto reply = server.request("POST", "/completion", body, kCompletionTimeoutSeconds);
  if (!reply) return Err{EngineFailure{"runtime_failed", reply.error().message}};
  if (reply->status != 200)
    return Err{EngineFailure{"runtime_failed",
                             "translation server answered " + std::to_string(reply->status) +
                                 ": " + cut_chars(utf8_lossy(reply->body), kMaxQuotedErrorChars)}};
  std::string_view text = reply->body;
  const size_t first = text.find_first_not_of(" \t\r\n");
  // A body of nothing but white space passes this test and is left to the parser to report.
  if (first != std::string_view::npos && text[first] != '{')
    return Err{EngineFailure{"runtime_failed", "invalid type: expected a JSON object with content"}};
  auto answer = json::from_json<CompletionAnswer>(text);
  if (!answer) return Err{EngineFailure{"runtime_failed", answer.error().to_string()}};
  return std::move(answer->content);
}

}  // namespace

const TargetLanguage* target_language(std::string_view code) {
  for (const auto& row : kTargets)
    if (row.code == code) return &row;
  return nullptr;
}

std::string completion_request_body(const CompletionJob& job, float repetition_penalty) {
  json::Writer w;
  w.begin_object();
  w.key("cache_prompt");
  w.write_bool(true);
  w.key("n_predict");
  w.write_u64(job.n_predict);
  w.key("prompt");
  w.write_string(job.prompt);
  w.key("repeat_penalty");
  const double penalty = static_cast<double>(repetition_penalty);
  // JSON has no notation for infinity or NaN, so such a penalty is sent as null.
  if (std::isfinite(penalty))
    w.write_f64(penalty);
  else
    w.write_null();
  // Temperature 0 with a single candidate makes the server pick the likeliest token at each step
  // instead of sampling.
  w.key("temperature");
  w.write_f64(0.0);
  w.key("top_k");
  w.write_u64(1);
  w.end_object();
  return w.take();
}

std::string build_prompt_body(const records::Recipe& recipe, const TargetLanguage& row,
                              std::string_view line, const std::vector<std::string>& context,
                              const records::Hints& hints) {
  std::string instruction;
  bool styled = false;
  if (auto style = style_for(row, line, context, hints)) {
    const std::optional<std::string>* tmpl = nullptr;
    // A Chinese target prefers its own style template and falls back to the general one. When
    // neither exists, the style is dropped and the plain instruction below is used.
    if (row.chinese && recipe.chinese_style_instruction)
      tmpl = &recipe.chinese_style_instruction;
    else if (recipe.style_instruction)
      tmpl = &recipe.style_instruction;
    if (tmpl != nullptr) {
      instruction = **tmpl;
      replace_all(instruction, "{style}", *style);
      styled = true;
    }
  }
  if (!styled)
    instruction = row.chinese && recipe.chinese_instruction ? *recipe.chinese_instruction
                                                            : recipe.instruction;
  replace_all(instruction, "{target}", row.prompt_name);
  // The line goes in last, so a "{target}" or "{style}" that happens to occur in its text is left
  // as it is.
  replace_all(instruction, "{text}", line);

  std::vector<records::TermPair> pairs;
  auto taken = [&](const std::string& source) {
    return std::any_of(pairs.begin(), pairs.end(),
                       [&](const records::TermPair& p) { return p.first == source; });
  };
  for (const auto& term : hints.terms) {
    // The first usable pair for a source wins, and a user's term therefore beats a built-in one.
    // Terms without a translation are skipped and do not count towards the limit.
    if (pairs.size() >= kMaxGlossaryHintPairs || term.second.empty() || taken(term.first)) continue;
    if (term_occurs(line, term.first)) pairs.push_back(term);
  }
  // Built-in terms are added on top of the limit, which applies to the hints alone.
  for (auto& seed : seed_term_hints(row.code, line))
    if (!taken(seed.first)) pairs.push_back(std::move(seed));
  if (pairs.empty()) return instruction;

  const std::string_view header =
      row.chinese ? "参考下面的翻译：" : "Reference the following translations:";
  const std::string_view separator = row.chinese ? " 翻译成 " : " translates to ";
  std::string body(header);
  body.push_back('\n');
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) body.push_back('\n');
    body.append(pairs[i].first).append(separator).append(pairs[i].second);
  }
  // The blank line separates the term list from the instruction, which comes last in the body.
  body.append("\n\n").append(instruction);
  return body;
}

// Terms are tried longest first, and each hit is blanked out in a copy of the line. With "東京都" and
// "東京" in the table, a line holding only "東京都" thus yields the longer term alone. The result is in
// table order, not in order of length.
std::vector<records::TermPair> seed_term_hints(std::string_view target, std::string_view line) {
  const auto table = seed_terms();
  std::vector<size_t> order(table.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return text::count_scalars(table[a].ja) > text::count_scalars(table[b].ja);
  });
  std::string copy(line);
  std::vector<bool> noted(table.size(), false);
  for (size_t i : order) {
    const std::string_view ja = table[i].ja;
    if (ja.empty() || copy.find(ja) == std::string::npos) continue;
    // The length is given explicitly because a plain "\0" literal would make an empty view. The
    // NUL also keeps the text on both sides from joining into a new match. A hit is blanked even
    // if the term has no equivalent for this target, so shorter terms inside it stay hidden.
    replace_all(copy, ja, std::string_view("\0", 1));
    if (seed_equivalent(table[i], target)) noted[i] = true;
  }
  std::vector<records::TermPair> out;
  for (size_t i = 0; i < table.size(); ++i)
    if (noted[i]) out.emplace_back(std::string(table[i].ja), std::string(*seed_equivalent(table[i], target)));
  return out;
}

// The line's own level comes first, then the context from its last entry backwards. Only when none
// of them gives a level are the line's pieces examined, and one plain ending among them is enough:
// "行った。ね" counts as casual through its first piece.
std::optional<SpeechLevel> context_speech_level(std::string_view line,
                                                const std::vector<std::string>& context) {
  if (auto level = line_speech_level(line)) return level;
  for (auto it = context.rbegin(); it != context.rend(); ++it)
    if (auto level = line_speech_level(*it)) return level;
  // Pieces between white space and sentence ends, each judged by its ending.
  const std::u32string chars = text::decode_utf8(text::trim_white_space(line));
  std::u32string piece;
  // Clears the piece as it judges it, so the loop can start the next one at once. Empty pieces
  // between adjacent marks need no special case.
  auto judge = [&]() {
    const std::string utf8 = text::to_utf8(piece);
    piece.clear();
    return ends_with_plain_stem(trim_end_class(utf8));
  };
  for (char32_t c : chars) {
    if (text::is_white_space(c) || c == U'。' || c == U'！' || c == U'？' || c == U'!' ||
        c == U'?') {
      if (judge()) return SpeechLevel::Banmal;
    } else {
      piece.push_back(c);
    }
  }
  // Text after the last mark has not been judged yet.
  if (judge()) return SpeechLevel::Banmal;
  return std::nullopt;
}

// Every form of a term becomes a pair of its own with the same target. The limit counts pairs, so
// the list may end in the middle of a term's forms.
std::vector<records::TermPair> collect_limited_items(const std::vector<HintTerm>& terms) {
  std::vector<records::TermPair> out;
  for (const auto& term : terms)
    for (const auto& form : term.forms) {
      if (out.size() >= kMaxRequestTerms) return out;
      out.emplace_back(form, term.target);
    }
  return out;
}

// The result has one entry per input line, and lines that are blank after trimming keep an empty
// string without a request. Requests run on several threads at once, so `server` must allow
// concurrent calls.
Result<std::vector<std::string>, EngineFailure> translate_lines(
    const TranslationServer& server, const TargetLanguage& row,
    const std::vector<std::string>& lines, const std::vector<std::vector<std::string>>& context,
    const records::Hints& hints) {
  const records::Recipe& recipe = server.recipe();
  std::vector<CompletionJob> jobs;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = prepare(lines[i], kMaxPromptLineChars);
    if (line.empty()) continue;
    std::vector<std::string> near;
    if (i < context.size()) {
      const auto& entry = context[i];
      // Only the last two context entries are used.
      const size_t from = entry.size() > 2 ? entry.size() - 2 : 0;
      for (size_t k = from; k < entry.size(); ++k)
        near.push_back(prepare(entry[k], kMaxPromptLineChars));
    }
    const uint64_t chars = text::count_scalars(line);
    CompletionJob job;
    job.prompt = recipe.prefix + build_prompt_body(recipe, row, line, near, hints) + recipe.suffix;
    // Skipped lines make job and line numbers differ, so each job remembers where its answer
    // belongs.
    job.line = i;
    // 10 characters allow 54 tokens; from 78 characters on the cap of 256 applies.
    job.n_predict = std::min<uint64_t>(3 * chars + 24, 256);
    jobs.push_back(std::move(job));
  }

  std::vector<std::string> result(lines.size());
  const size_t thread_count = std::min<uint64_t>(jobs.size(), server.parallel());
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  // Each thread writes only to its own slot, so no lock is needed. `crashed` holds char because
  // the packed bits of a vector<bool> would share bytes between threads.
  std::vector<std::vector<Outcome>> outcomes(thread_count);
  std::vector<char> crashed(thread_count, 0);
  std::optional<EngineFailure> start_failure;
  {
    // Declared in an inner scope so that the threads are joined before anything below reads the
    // slots, and while the state they refer to still exists.
    std::vector<std::jthread> threads;
    threads.reserve(thread_count);
    for (size_t t = 0; t < thread_count; ++t) {
      auto body = [&, t] {
        try {
          // The flag is checked between jobs; a request already under way runs to its end.
          while (!stop.load()) {
            const size_t index = next.fetch_add(1);
            if (index >= jobs.size()) break;
            Outcome outcome{jobs[index].line, run_job(server, jobs[index], recipe.repetition_penalty)};
            const bool failed = !outcome.answer;
            outcomes[t].push_back(std::move(outcome));
            if (failed) stop.store(true);
          }
        } catch (...) {
          crashed[t] = 1;
          stop.store(true);
        }
      };
      try {
        threads.emplace_back(body);
      } catch (const std::exception& e) {
        // No thread for this slot: the started ones finish what they took.
        stop.store(true);
        start_failure = EngineFailure{"runtime_failed", e.what()};
        break;
      }
    }
  }  // the threads are joined here, in start order
  if (start_failure) return Err{std::move(*start_failure)};
  for (size_t t = 0; t < thread_count; ++t)
    if (crashed[t]) return Err{EngineFailure{"runtime_failed", "translation request panicked"}};
  // With several failures, the one reported is the first by thread slot, not necessarily the one
  // of the earliest line.
  for (auto& list : outcomes)
    for (auto& outcome : list) {
      if (!outcome.answer) return Err{std::move(outcome.answer).error()};
      // Line feeds in the answer count as white space and are collapsed, and the length limit is
      // applied afterwards.
      const std::u32string words = text::collapse_white_space(text::decode_utf8(*outcome.answer));
      result[outcome.line] =
          text::to_utf8(std::u32string_view(words).substr(0, std::min(words.size(), kMaxAnswerChars)));
    }
  return result;
}

}  // namespace corvale::translation
