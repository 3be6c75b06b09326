/*
 * Compiles a pattern with Oniguruma and lists its non-overlapping matches in a text as byte spans,
 * left to right. The compiled pattern lives as long as its Regex, while match limits and capture
 * positions are created anew for each find_all call.
 */
#include "semantic/tokenizer/regex.h"

#include <oniguruma.h>

#include <mutex>

#include "base/utf8.h"

namespace corvale::semantic::tokenizer {
namespace {

void initialise_once() {
  // Threads that compile their first pattern together wait here until one has initialised the
  // library.
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
  });
}

std::string onig_message(int code, OnigErrorInfo* info) {
  OnigUChar buffer[ONIG_MAX_ERROR_MESSAGE_LEN];
  const int n = info != nullptr ? onig_error_code_to_str(buffer, code, info)
                                : onig_error_code_to_str(buffer, code);
  return std::string(reinterpret_cast<const char*>(buffer), n > 0 ? size_t(n) : 0);
}

// Carries the retry limits that bound backtracking; find_all reports hitting either as
// kRetryLimitError.
struct MatchParam {
  OnigMatchParam* p = onig_new_match_param();
  MatchParam() {
    onig_initialize_match_param(p);
    onig_set_retry_limit_in_match_of_match_param(p, kRetryLimitInMatch);
    onig_set_retry_limit_in_search_of_match_param(p, kRetryLimitInSearch);
  }
  ~MatchParam() { onig_free_match_param(p); }
};

struct Region {
  OnigRegion* r = onig_region_new();
  // The 1 frees the region itself along with its position arrays.
  ~Region() { onig_region_free(r, 1); }
};

}  // namespace

Result<std::shared_ptr<const Regex>, std::string> Regex::compile(std::string_view pattern) {
  initialise_once();
  if (!is_well_formed_utf8(pattern)) return Err{std::string("invalid tokenizer regex: not UTF-8")};
  OnigRegex re = nullptr;
  OnigErrorInfo info;
  const auto* p = reinterpret_cast<const OnigUChar*>(pattern.data());
  const int rc = onig_new(&re, p, p + pattern.size(), ONIG_OPTION_CAPTURE_GROUP,
                          ONIG_ENCODING_UTF8, ONIG_SYNTAX_ONIGURUMA, &info);
  if (rc != ONIG_NORMAL) return Err{"invalid tokenizer regex: " + onig_message(rc, &info)};
  std::shared_ptr<Regex> out(new Regex());
  // From here the destructor frees the handle, once the last shared_ptr is gone.
  out->regex_ = re;
  return std::shared_ptr<const Regex>(std::move(out));
}

Regex::~Regex() {
  if (regex_ != nullptr) onig_free(static_cast<OnigRegex>(regex_));
}

Result<std::vector<Span>, std::string> Regex::find_all(std::string_view text) const {
  std::vector<Span> spans;
  MatchParam param;
  Region region;
  const auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
  const auto* end = begin + text.size();
  size_t from = 0;
  // The equality lets a pattern match empty text, or emptily at the end.
  while (from <= text.size()) {
    onig_region_clear(region.r);
    // The text's start is passed apart from the search position, so look-behind still sees earlier
    // characters and offsets count from the start.
    const int rc = onig_search_with_param(static_cast<OnigRegex>(regex_), begin, end, begin + from,
                                          end, region.r, ONIG_OPTION_NONE, param.p);
    if (rc == ONIG_MISMATCH) break;
    if (rc == ONIGERR_RETRY_LIMIT_IN_MATCH_OVER || rc == ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER)
      return Err{std::string(kRetryLimitError)};
    if (rc < 0) return Err{"tokenizer regex failed: " + onig_message(rc, nullptr)};
    const auto b = size_t(region.r->beg[0]);
    const auto e = size_t(region.r->end[0]);
    if (b > text.size() || e > text.size() || e < b) break;
    spans.push_back({b, e});
    // An empty match must move on by hand or it would repeat forever: "a*" on "baa" gives {0,0},
    // {1,3}, {3,3}.
    if (e > b) {
      from = e;
    } else {
      if (e >= text.size()) break;
      // Steps over a whole character, so the next search doesn't start inside one.
      const size_t n = utf8_sequence(text, e);
      from = e + (n == 0 ? 1 : n);
    }
  }
  return spans;
}

}  // namespace corvale::semantic::tokenizer
