// Wraps PCRE2 for the credit readers and holds their pattern texts; the code unit width has to be
// defined before pcre2.h is included. A Pattern compiles its text once and is then only read, so
// threads can share it, while match data and limits live in a scratch object per thread. Each
// match call fetches that scratch, which also loads the current limits, runs, and copies the
// offsets out before the next call overwrites them. A match stopped by a limit looks to callers
// like no match.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "organize/evidence/patterns.h"

#include <pcre2.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace corvale::organize {
namespace {

// Shared by all threads and read again at each match call, so a change takes effect from the next
// call on. Relaxed order is enough, because no other data depends on these values.
std::atomic<uint32_t> g_match_limit{MatchLimits{}.match};
std::atomic<uint32_t> g_depth_limit{MatchLimits{}.depth};
std::atomic<bool> g_jit{true};

pcre2_code* code_of(void* p) { return static_cast<pcre2_code*>(p); }

// Match data and a match context per thread: the compiled patterns are
// shared read-only, the scratch space is not. The catalogue's patterns have
// at most two groups; 16 pairs leave room for role-label patterns.
struct ThreadScratch {
  // 16 pairs are the whole match and 15 groups. PCRE2 answers 0 when a match sets a group beyond
  // them, and match_at's callers read 0 as no match, so patterns must stay within 15 groups.
  pcre2_match_data* data = pcre2_match_data_create(16, nullptr);
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  ~ThreadScratch() {
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
  }
};

ThreadScratch& scratch() {
  thread_local ThreadScratch s;
  pcre2_set_match_limit(s.context, g_match_limit.load(std::memory_order_relaxed));
  pcre2_set_depth_limit(s.context, g_depth_limit.load(std::memory_order_relaxed));
  return s;
}

// One match from byte offset start: the number of pairs set, 0 for no
// match, and no match too when a limit or any other matching error stops it.
int match_at(pcre2_code* code, std::string_view subject, size_t start, ThreadScratch& s) {
  // The whole subject is passed with an offset, not a shortened view, so that "^" and "\b" at the
  // start position still see the text before it.
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                             start, 0, s.data, s.context);
  return rc < 0 ? 0 : rc;
}

// Length of the UTF-8 character at i (1 for a byte that starts none).
size_t char_length(std::string_view s, size_t i) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // A character cut off by the end of the text counts as 1, so that a step never goes past the
  // end.
  if (i + n > s.size()) n = 1;
  return n;
}

// Begins by closing the group that role_label_pattern_text opens. It then takes up to four further
// roles, an optional note and the colon with its white space, so in "イラスト/ロゴ (表紙): 田中" the match
// ends right before the name.
constexpr const char* kRoleLabelTail =
    R"re()(?:\s*[/・&]\s*[^\s:/・&()]{1,10}){0,4}\s*(?:\([^()]{0,16}\)\s*)?[:：]\s*)re";

// The catalogue's texts, in the order of CreditPattern. The five label
// patterns hold only their alternatives; role_label_pattern_text wraps them.
struct Entry {
  const char* text;
  bool role_label;
};
// credit_pattern picks an entry by the enum's number, so a pattern has to be added or moved at the
// same place in both lists. The address and account-name patterns know only lower-case letters and
// need a lower-cased subject.
constexpr std::array<Entry, kCreditPatternCount> kEntries = {{
    {R"re((?i)(?:rj|vj|bj)[0-9]{6,8})re", false},
    {R"re((?i)<br\s*/?>|</(?:p|div|h[1-6]|li|tr|dt|dd|table|ul|ol|blockquote|pre)\s*>)re", false},
    {R"re((?i)^[\s■□●○◆◇▼▽★☆※・*#=~<\[【\-]*(c\.?\s?v\.?|声優(?:\s*様)?|声の出演|声|出演者?|キャスト|キャラクターボイス|cast|voice\s*actors?|サークル名?|circle|イラスト(?:レーター)?|illust(?:ration|rator)?|シナリオ|脚本|scenario|音楽|bgm|music)\s*(?:\([^()]{0,16}\))?[\s】\]>:=~ー\-]*$)re",
     false},
    {R"re(リリース予定|今後の|新作|告知|お知らせ|宣伝)re", false},
    {R"re((?:^|[\s・/|,、■□●○◆◇▼★☆※*#\-\[【(])[^\s:/・|,、()\[\]【】]{1,12}役\s*[:：]\s*)re", false},
    {R"re(&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,8});)re", false},
    {R"re((?i)台本|シナリオ|script|scenario|セリフ|せりふ|lyric|歌詞|字幕|대본|자막|가사|テキスト)re", false},
    {R"re(声優(?:\s*様)?|声の出演|出演者?|キャスト|ボイス|성우|\b(?:voice\s*actors?|voices?|cast))re", true},
    {R"re((?:^|[\s・/|■□●○◆◇▼★☆※*#\-\[【(])声\s*(?:\([^()]{1,16}\)\s*)?[:：]\s*)re", false},
    {R"re(サークル名?|制作|製作|発行|著作|서클|\bcircle)re", true},
    {R"re(イラスト(?:レーター)?|原画|表紙絵?|絵師(?:\s*様)?|絵|일러스트|\billust(?:ration|rator)?)re", true},
    {R"re((?i)read[\s_-]*me|はじめに|説明|クレジット|credit|information|コメント|설명|リードミー|スタッフ|staff)re",
     false},
    {R"re((?:^|[^a-z])(?:only|ver)(?:[^a-z]|$))re", false},
    {R"re(シナリオ|脚本|台本|原作|시나리오|\b(?:scenario|script|writer))re", true},
    {R"re((?i)[【\[［]\s*(c\.?\s?v|声優|声の出演|声|出演者?|キャスト|キャラクターボイス|ボイス|cast|voice|サークル|circle|イラスト(?:レーター)?|illust(?:ration|rator)?|シナリオ|脚本|scenario)\s*(?:\([^()]{0,16}\)\s*)?[】\]］]\s*)re",
     false},
    {R"re((?i)クレジット|スタッフ|キャスト|出演|staff|credit|cast)re", false},
    {R"re(^\s*([\[［【(（])\s*([^\]］】)）]{1,48}?)\s*[\]］】)）]\s*)re", false},
    {R"re(^[\s■□●○◆◇▼▽★☆※・*\-]*([^\s:()\[\]【】]{1,10})\s*:\s*(\S.*)$)re", false},
    {R"re(音楽|作曲|効果音|\b(?:bgm|music|composer|sound))re", true},
    {R"re((?i)(?:https?://|www\.)[^\s)）\]】」>]+)re", false},
    {R"re(\([^()]*\)?|\[[^\[\]]*\]?|【[^【】]*】?)re", false},
    {R"re(^[a-z0-9_-]+(?:\.[a-z0-9_-]+)*\.(?:com|net|org|jp|io|me|info|co|tv|us|xyz|biz|blog|kr|cn|tw|site|online|link|art|page|app|dev|moe|club|work|ne|or|ac|gg|to|cc|ws|ly|be|fm|uk|de)(?:/\S*)?$)re",
     false},
    {R"re((^|[^A-Za-z0-9_.@])\(?\s*@[A-Za-z0-9_.]+\s*\)?)re", false},
    {R"re(\s*(?:・{2,}|\.{2,})\s*)re", false},
    {R"re((?i)(?:^|[^a-z0-9])c\.?\s?v\s*(?:\([^()]{0,16}\)\s*)?(?:[:：／/．.\-－]\s*|\s+))re", false},
    {R"re((?s)<[^>]*>)re", false},
    {R"re((?i)(?:c\.?\s?v|声優|声の出演|出演者?|キャスト|ボイス|voice\s*actors?|voices?|cast|성우|サークル名?|circle|制作|製作|発行|著作|イラスト(?:レーター)?|原画|表紙絵?|絵|illust(?:ration|rator)?|シナリオ|脚本|台本|原作|scenario|script|writer|音楽|作曲|bgm|music|composer|効果音|sound|販売|価格|発売|収録|録音|編集|企画|監修|演出|整音|ミックス|マスタリング|デザイン|ロゴ|協力|翻訳|総?再生時間|トラック|ジャンル|作品形式|ファイル形式|[^\s:/・|,、()]{1,12}役)\s*(?:\([^()]{0,16}\)\s*)?[:：])re",
     false},
    {R"re((?i)(?:©|\(c\)|copyright)\s*(?:\d{4}(?:\s*[-–~]\s*\d{4})?\s*)?)re", false},
    {R"re(^(?:[a-z0-9.]*_[a-z0-9_.]*|[a-z]+[0-9]{2,})$)re", false},
    {R"re((?is)<script\b.*?</script\s*>|<style\b.*?</style\s*>|<!--.*?-->)re", false},
    {R"re((?i)\s*[(（\[【「]\s*(?:c\.?\s?v|cast|声優|出演|voice)[^)）\]】」]*[)）\]】」]\s*)re", false},
}};

}  // namespace

Pattern::Pattern(std::string_view text) : text_(text) {
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  // Fixes the line end to a line feed whatever PCRE2 was built with, so "." stops there and treats
  // a carriage return as an ordinary character.
  pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  // UCP makes \s and \b follow Unicode, so \s also takes the ideographic space. DOLLAR_ENDONLY
  // keeps "$" from matching before a final line feed, and MATCH_INVALID_UTF lets a subject with
  // broken UTF-8 be searched instead of failing.
  pcre2_code* code = pcre2_compile(
      reinterpret_cast<PCRE2_SPTR>(text_.data()), text_.size(),
      PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF, &error, &offset, cc);
  pcre2_compile_context_free(cc);
  if (code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    std::fprintf(stderr, "corvale: pattern does not compile at %zu: %s: %s\n",
                 static_cast<size_t>(offset), reinterpret_cast<const char*>(message),
                 text_.c_str());
    // A text that doesn't compile ends the process, so alternatives given to role_label_pattern
    // must be valid pattern syntax.
    std::abort();
  }
  // Where the platform has no JIT the interpreter runs; both honour the
  // match limit.
  if (g_jit.load(std::memory_order_relaxed)) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  code_ = code;
}

Pattern::~Pattern() { pcre2_code_free(code_of(code_)); }

bool Pattern::is_match(std::string_view subject) const {
  return match_at(code_of(code_), subject, 0, scratch()) > 0;
}

std::optional<MatchSpan> Pattern::find(std::string_view subject) const {
  ThreadScratch& s = scratch();
  if (match_at(code_of(code_), subject, 0, s) == 0) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(s.data);
  return MatchSpan{ov[0], ov[1]};
}

std::vector<MatchSpan> Pattern::find_all(std::string_view subject) const {
  std::vector<MatchSpan> out;
  ThreadScratch& s = scratch();
  size_t start = 0;
  // "<=" allows an empty match at the very end; the start then moves past the size and the loop
  // stops. A limit hit also ends the list but keeps the matches found so far.
  while (start <= subject.size() && match_at(code_of(code_), subject, start, s) > 0) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(s.data);
    out.push_back({ov[0], ov[1]});
    // After an empty match the next try starts one character on.
    start = ov[1] > ov[0] ? ov[1] : ov[1] + (ov[1] < subject.size() ? char_length(subject, ov[1]) : 1);
  }
  return out;
}

std::optional<std::vector<std::optional<MatchSpan>>> Pattern::captures(
    std::string_view subject) const {
  ThreadScratch& s = scratch();
  if (match_at(code_of(code_), subject, 0, s) == 0) return std::nullopt;
  uint32_t groups = 0;
  pcre2_pattern_info(code_of(code_), PCRE2_INFO_CAPTURECOUNT, &groups);
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(s.data);
  const uint32_t pairs = pcre2_get_ovector_count(s.data);
  std::vector<std::optional<MatchSpan>> out;
  // The result has one entry for each group plus the whole match at 0, even when the last groups
  // took no part, so callers can index it by group number.
  for (uint32_t i = 0; i <= groups; ++i) {
    if (i < pairs && ov[2 * i] != PCRE2_UNSET)
      out.push_back(MatchSpan{ov[2 * i], ov[2 * i + 1]});
    else
      out.push_back(std::nullopt);
  }
  return out;
}

// PCRE2 reads "$" in the replacement as a group reference: "$1" inserts group 1, and a literal
// dollar sign is written "$$".
std::string Pattern::replace_all(std::string_view subject, std::string_view replacement) const {
  ThreadScratch& s = scratch();
  const uint32_t options =
      PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_UNSET_EMPTY | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
  std::string out(subject.size() + 64, '\0');
  // The 64 spare bytes usually make the first try enough. If not, OVERFLOW_LENGTH has it report
  // the size needed, and the second try runs with that.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Holds the buffer size going in and the length of the result coming out, so it is set anew
    // for each try.
    PCRE2_SIZE length = out.size();
    const int rc = pcre2_substitute(
        code_of(code_), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, options,
        s.data, s.context, reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
        reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc >= 0) {
      out.resize(length);
      return out;
    }
    // Only a short buffer is worth another try. Any other error gives back the subject unchanged,
    // without the replacements made before it.
    if (rc != PCRE2_ERROR_NOMEMORY) break;
    out.assign(length + 1, '\0');  // the length it needs
  }
  // A limit hit (or any other matching error) counts as no match.
  return std::string(subject);
}

const Pattern& credit_pattern(CreditPattern name) {
  // Built on first use; a function-local static is initialised once even
  // when several threads ask at the same time.
  static const std::array<std::unique_ptr<Pattern>, kCreditPatternCount> compiled = [] {
    // The first call compiles the whole catalogue, later calls only index it; the references
    // returned stay valid until the program exits.
    std::array<std::unique_ptr<Pattern>, kCreditPatternCount> all;
    for (size_t i = 0; i < kEntries.size(); ++i)
      all[i] = kEntries[i].role_label ? role_label_pattern(kEntries[i].text)
                                      : std::make_unique<Pattern>(kEntries[i].text);
    return all;
  }();
  return *compiled[static_cast<size_t>(name)];
}

std::string role_label_pattern_text(std::string_view alternatives) {
  // The group makes the tail apply to each alternative. For "脚本|writer" without it, "脚本" would
  // match with no colon after it.
  std::string text = "(?i)(?:";
  text += alternatives;
  text += kRoleLabelTail;
  return text;
}

std::unique_ptr<Pattern> role_label_pattern(std::string_view alternatives) {
  return std::make_unique<Pattern>(role_label_pattern_text(alternatives));
}

MatchLimits match_limits() {
  // Two separate loads: while another thread is setting limits, the pair can mix an old value with
  // a new one.
  return {g_match_limit.load(std::memory_order_relaxed),
          g_depth_limit.load(std::memory_order_relaxed)};
}

void set_match_limits(MatchLimits limits) {
  g_match_limit.store(limits.match, std::memory_order_relaxed);
  g_depth_limit.store(limits.depth, std::memory_order_relaxed);
}

// Read only when a pattern is constructed, so patterns already compiled keep their mode; to affect
// the catalogue it must be called before the first credit_pattern.
void set_jit_enabled(bool enabled) { g_jit.store(enabled, std::memory_order_relaxed); }

}  // namespace corvale::organize
