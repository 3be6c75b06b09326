/*
 * Turns UTF-8 text into token ids as a JSON tokenizer definition prescribes. Loading checks the
 * definition once and builds a Definition, which encoding only reads. Encoding cuts out added
 * tokens, normalizes the remaining text, cuts it again at tokens meant for normalized text, splits
 * what is left into pieces and hands each piece to a BPE or Unigram model. Truncation, the
 * template's special ids and padding then apply to the id list, in that order. Errors travel back
 * as strings in Result, and the first one ends the load or the encode.
 */
#include "semantic/tokenizer/tokenizer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <limits>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>

#include "base/utf8.h"
#include "json/json.h"
#include "semantic/tokenizer/regex.h"
#include "text/unicode.h"

namespace corvale::semantic::tokenizer {

using json::Value;
using Status = Result<void, std::string>;
using Pieces = std::vector<std::string>;

namespace {

// One wording for a `type` that a reader does not handle, so that a definition is refused at load
// time instead of running with a step left out.
std::string unsupported(std::string_view type) {
  return "unsupported tokenizer component: " + std::string(type);
}

// ---- reading helpers over the free-shape JSON ----

Result<std::string, std::string> str_field(const Value& v, std::string_view key,
                                           std::string_view where,
                                           std::optional<std::string> fallback = std::nullopt) {
  // A missing field and an explicit null count the same: both give the fallback, or an error when
  // the caller passed none. A value of another type is an error even where a fallback exists.
  const Value* f = v.find(key);
  if (f == nullptr || f->is_null()) {
    if (fallback) return *fallback;
    return Err{"tokenizer " + std::string(where) + ": missing `" + std::string(key) + "`"};
  }
  if (!f->is_string())
    return Err{"tokenizer " + std::string(where) + ": `" + std::string(key) + "` is not a string"};
  return *f->as_string();
}

// Same rules as str_field, except that a fallback is mandatory, so absence is never an error here.
Result<bool, std::string> bool_field(const Value& v, std::string_view key, std::string_view where,
                                     bool fallback) {
  const Value* f = v.find(key);
  if (f == nullptr || f->is_null()) return fallback;
  if (!f->is_bool())
    return Err{"tokenizer " + std::string(where) + ": `" + std::string(key) + "` is not a boolean"};
  return *f->as_bool();
}

// Reads an id and rejects one above kMaxId, which keeps the narrowing to 32 bits lossless and lets
// two ids share one 64-bit merge key.
Result<uint32_t, std::string> id_of(const Value& v, std::string_view where) {
  uint64_t id = 0;
  if (!v.get_u64(id) || id > kMaxId)
    return Err{"tokenizer " + std::string(where) + ": id out of range"};
  return uint32_t(id);
}

// The object check comes first because the readers go on to look up further fields in the same
// value.
Result<std::string, std::string> type_of(const Value& v, std::string_view where) {
  if (!v.is_object()) return Err{"tokenizer " + std::string(where) + ": not an object"};
  return str_field(v, "type", where);
}

// ---- text helpers ----

// Byte length of the character at `i` of valid UTF-8 text.
size_t char_len(std::string_view s, size_t i) {
  // A result of 0 means no sequence could be read at `i`. Counting it as one byte guarantees that
  // loops advancing by this length make progress.
  const size_t n = utf8_sequence(s, i);
  return n == 0 ? 1 : n;
}

// Reports the character's length through `len` even when the answer is false, so callers can step
// over it without decoding twice. Bytes that do not decode are not white space.
bool is_space_at(std::string_view s, size_t i, size_t* len) {
  char32_t cp = 0;
  const size_t n = utf8_sequence(s, i, &cp);
  *len = n == 0 ? 1 : n;
  return n != 0 && text::is_white_space(cp);
}

std::string_view trim_left(std::string_view s) {
  size_t i = 0, n = 0;
  while (i < s.size() && is_space_at(s, i, &n)) i += n;
  return s.substr(i);
}

// Scans from the front because character boundaries are only known in that direction. For " a b "
// the last non-space character is `b` at offset 3, so `last` is 4 and " a b" remains; a text of
// white space only leaves `last` at 0 and gives an empty view.
std::string_view trim_right(std::string_view s) {
  size_t end = s.size();
  // Walk forward, remembering where the last non-space character ends.
  size_t i = 0, n = 0, last = 0;
  while (i < s.size()) {
    if (!is_space_at(s, i, &n)) last = i + n;
    i += n;
  }
  end = last;
  return s.substr(0, end);
}

// Decides what counts as a word neighbour for added tokens marked single_word.
bool is_word_char(char32_t c) { return c == U'_' || text::is_alphanumeric(c); }

// ---- patterns (Replace and Split) ----

struct Pattern {
  // Used only while `regex` is null. When both are unset the pattern matches nothing.
  std::string literal;                    // String form
  std::shared_ptr<const Regex> regex;     // Regex form

  // Returns spans in ascending order without overlap, which split_by and the Replace normalizer
  // rely on. Searching for "aa" in "aaaaa" gives [0,2) and [2,4). Only the regex form can fail.
  Result<std::vector<Span>, std::string> find_all(std::string_view s) const {
    if (regex) return regex->find_all(s);
    std::vector<Span> out;
    // An empty literal would be found at `from` again and again without moving it, so the loop
    // below would not end.
    if (literal.empty()) return out;
    size_t from = 0;
    while (true) {
      const size_t at = s.find(literal, from);
      if (at == std::string_view::npos) break;
      out.push_back({at, at + literal.size()});
      from = at + literal.size();
    }
    return out;
  }
};

// Accepts {"String": ...} or {"Regex": ...}, trying String first. A regex is compiled here, so a
// malformed one fails the load and not a later encode.
Result<Pattern, std::string> read_pattern(const Value& v, std::string_view where) {
  const Value* p = v.find("pattern");
  if (p == nullptr || !p->is_object())
    return Err{"tokenizer " + std::string(where) + ": missing `pattern`"};
  Pattern out;
  if (const Value* s = p->find("String"); s != nullptr && s->is_string()) {
    out.literal = *s->as_string();
  } else if (const Value* r = p->find("Regex"); r != nullptr && r->is_string()) {
    auto re = Regex::compile(*r->as_string());
    if (!re) return Err{re.error()};
    out.regex = std::move(re).value();
  } else {
    return Err{"tokenizer " + std::string(where) + ": pattern is neither String nor Regex"};
  }
  return out;
}

// ---- normalizers ----

struct Normalizer;
using NormalizerPtr = std::unique_ptr<Normalizer>;

// One node of the normalizer tree. `kind` selects which of the other fields have a meaning;
// `children` is used by Sequence alone and owns its nodes.
struct Normalizer {
  enum class Kind { Replace, Prepend, Lowercase, Strip, Nfc, Nfkc, Sequence } kind;
  Pattern pattern;
  std::string content;  // Replace content, Prepend text
  bool strip_left = false, strip_right = false;
  std::vector<NormalizerPtr> children;

  // Rewrites `s` in place. After an error `s` may already carry the work of earlier children of a
  // Sequence, so callers drop it and pass the error on.
  Status apply(std::string& s) const {
    switch (kind) {
      case Kind::Replace: {
        auto spans = pattern.find_all(s);
        if (!spans) return Err{spans.error()};
        if (spans->empty()) return {};
        std::string out;
        size_t prev = 0;
        // Copies the gap before a match, then the replacement, and moves past the match. Replacing
        // " " by "_" in "a b" has the span [1,2): "a" is copied, "_" added, and the tail "b"
        // follows after the loop.
        for (const Span& m : *spans) {
          out.append(s, prev, m.begin - prev);
          out += content;
          prev = m.end;
        }
        out.append(s, prev);
        s = std::move(out);
        return {};
      }
      case Kind::Prepend:
        // Empty text stays empty; otherwise the prepended string alone would turn into tokens.
        if (!s.empty()) s.insert(0, content);
        return {};
      case Kind::Lowercase: s = text::to_lower_full(s); return {};
      case Kind::Strip: {
        // `v` points into `s`, so the trimmed part is copied into a new string before `s` is
        // assigned.
        std::string_view v = s;
        if (strip_left) v = trim_left(v);
        if (strip_right) v = trim_right(v);
        s = std::string(v);
        return {};
      }
      case Kind::Nfc: s = text::to_nfc(s); return {};
      case Kind::Nfkc: s = text::to_nfkc(s); return {};
      case Kind::Sequence:
        // Order matters: each child sees the output of the one before it. The first failure stops
        // the chain.
        for (const auto& c : children) {
          auto r = c->apply(s);
          if (!r) return r;
        }
        return {};
    }
    return {};
  }
};

// Builds the tree recursively. `depth` is 0 for the outermost node and grows by one per enclosing
// Sequence; each branch sets `kind` along with the fields that apply() reads for it.
Result<NormalizerPtr, std::string> read_normalizer(const Value& v, int depth = 0) {
  auto type = type_of(v, "normalizer");
  if (!type) return Err{type.error()};
  auto n = std::make_unique<Normalizer>();
  const std::string& t = *type;
  if (t == "Replace") {
    n->kind = Normalizer::Kind::Replace;
    auto p = read_pattern(v, "Replace");
    if (!p) return Err{p.error()};
    n->pattern = std::move(p).value();
    auto c = str_field(v, "content", "Replace");
    if (!c) return Err{c.error()};
    n->content = *c;
  } else if (t == "Prepend") {
    n->kind = Normalizer::Kind::Prepend;
    auto c = str_field(v, "prepend", "Prepend");
    if (!c) return Err{c.error()};
    n->content = *c;
  } else if (t == "Lowercase") {
    n->kind = Normalizer::Kind::Lowercase;
  } else if (t == "Strip") {
    n->kind = Normalizer::Kind::Strip;
    auto l = bool_field(v, "strip_left", "Strip", true);
    auto r = bool_field(v, "strip_right", "Strip", true);
    if (!l) return Err{l.error()};
    if (!r) return Err{r.error()};
    n->strip_left = *l;
    n->strip_right = *r;
  } else if (t == "NFC") {
    n->kind = Normalizer::Kind::Nfc;
  } else if (t == "NFKC") {
    n->kind = Normalizer::Kind::Nfkc;
  } else if (t == "Sequence") {
    n->kind = Normalizer::Kind::Sequence;
    const Value* list = v.find("normalizers");
    if (list == nullptr || !list->is_array())
      return Err{std::string("tokenizer Sequence: missing `normalizers`")};
    // Only Sequence recurses, so checking here bounds the whole tree: a Sequence at depth 16 is
    // still accepted, one at depth 17 is not. The limit also bounds the recursion of apply().
    if (depth > 16) return Err{std::string("tokenizer Sequence: nested too deeply")};
    for (const Value& c : *list->as_array()) {
      auto child = read_normalizer(c, depth + 1);
      if (!child) return Err{child.error()};
      n->children.push_back(std::move(child).value());
    }
  } else {
    return Err{unsupported(t)};
  }
  return n;
}

// ---- pre-tokenizers ----

enum class Behaviour { Removed, Isolated, MergedWithPrevious, MergedWithNext, Contiguous };

// Cuts `s` at the spans of `matches`, then groups the pieces as `behaviour`
// says; `invert` swaps which pieces count as matches. Empty pieces vanish.
void split_by(std::string_view s, const std::vector<Span>& matches, Behaviour behaviour,
              bool invert, Pieces& out) {
  // The whole of `s` as consecutive spans, each flagged true for a match. Cutting "a-b" at "-"
  // gives [0,1) false, [1,2) true, [2,3) false. The matches must be sorted and free of overlap, or
  // the gaps computed from `prev` would be wrong.
  std::vector<std::pair<Span, bool>> parts;
  size_t prev = 0;
  for (const Span& m : matches) {
    if (m.begin > prev) parts.push_back({{prev, m.begin}, false});
    parts.push_back({m, true});
    prev = m.end;
  }
  if (prev < s.size()) parts.push_back({{prev, s.size()}, false});
  if (invert)
    for (auto& p : parts) p.second = !p.second;

  std::vector<Span> spans;
  // With "-" as the pattern, "a--b" has the parts a, -, -, b. Removed gives a, b; Isolated gives
  // a, -, -, b; MergedWithPrevious gives a-, -, b; MergedWithNext gives a, -, -b; Contiguous gives
  // a, --, b.
  switch (behaviour) {
    case Behaviour::Removed:
      for (const auto& [span, is_match] : parts)
        if (!is_match) spans.push_back(span);
      break;
    case Behaviour::Isolated:
      for (const auto& p : parts) spans.push_back(p.first);
      break;
    case Behaviour::MergedWithPrevious: {
      bool previous_match = false;
      for (const auto& [span, is_match] : parts) {
        // A match joins the span before it only if that span is not a match itself, which is why
        // the second of two adjacent matches starts a span of its own. A match at the very start
        // has nothing to join and stands alone.
        if (is_match && !previous_match && !spans.empty())
          spans.back().end = span.end;
        else
          spans.push_back(span);
        previous_match = is_match;
      }
      break;
    }
    case Behaviour::MergedWithNext: {
      bool previous_match = false;
      // The mirror image of MergedWithPrevious: going backwards, the span pushed last is the one
      // that follows in the text, so a match extends its `begin` to the left. The spans come out
      // in reverse and are turned round afterwards.
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (it->second && !previous_match && !spans.empty())
          spans.back().begin = it->first.begin;
        else
          spans.push_back(it->first);
        previous_match = it->second;
      }
      std::reverse(spans.begin(), spans.end());
      break;
    }
    case Behaviour::Contiguous: {
      bool previous_match = false;
      for (const auto& [span, is_match] : parts) {
        // Joins neighbours with equal flags, so a run of matches becomes one piece.
        // `previous_match` means nothing for the first part, hence the test for an empty list.
        if (!spans.empty() && is_match == previous_match)
          spans.back().end = span.end;
        else
          spans.push_back(span);
        previous_match = is_match;
      }
      break;
    }
  }
  // Empty spans come from regexes that can match nothing; they are dropped only here, after
  // grouping.
  for (const Span& sp : spans)
    if (sp.end > sp.begin) out.emplace_back(s.substr(sp.begin, sp.end - sp.begin));
}

// GPT-2's byte-to-character table: printable bytes stand for themselves, the
// others are moved above U+00FF.
const std::array<std::string, 256>& byte_chars() {
  // Built on first use and shared from then on; C++ makes the initialization of a local static
  // thread-safe.
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    // Counts the bytes moved so far, which gives each of them its own character and keeps the
    // mapping one-to-one. Bytes 0 to 32 are all moved, so byte 0 becomes U+0100 and the space,
    // byte 32, becomes U+0120.
    int n = 0;
    for (int b = 0; b < 256; ++b) {
      const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE);
      const char32_t cp = printable ? char32_t(b) : char32_t(256 + n++);
      append_utf8(t[size_t(b)], cp);
    }
    return t;
  }();
  return table;
}

// The order of the alternatives matters: the contractions come before the punctuation branch that
// would otherwise take the apostrophe. `\s+(?!\S)` gives back the last white space before a word
// so that it can join that word: "a  b" splits into "a", " " and " b".
constexpr std::string_view kByteLevelPattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

struct PreTokenizer;
using PreTokenizerPtr = std::unique_ptr<PreTokenizer>;

// One node of the pre-tokenizer tree, laid out like Normalizer: `kind` decides which fields count.
// The pieces it produces are what the model encodes, and no token of the model spans two pieces.
struct PreTokenizer {
  enum class Kind { Metaspace, Split, ByteLevel, Whitespace, WhitespaceSplit, Sequence } kind;
  // Metaspace
  std::string replacement = "\xE2\x96\x81";
  // Always marks each piece that lacks the mark, First does so only in the first section of the
  // input, Never leaves pieces as they are.
  enum class Prepend { Always, First, Never } prepend = Prepend::Always;
  bool split = true;
  // Split, ByteLevel and Whitespace
  Pattern pattern;
  // Read by Split and Whitespace; ByteLevel always isolates its matches.
  Behaviour behaviour = Behaviour::Isolated;
  bool invert = false;
  // ByteLevel only. Metaspace expresses the same wish through `prepend`, even where a file uses
  // the key add_prefix_space for it.
  bool add_prefix_space = false;
  bool use_regex = true;
  std::vector<PreTokenizerPtr> children;

  // Replaces `pieces` by a finer or rewritten list. `first_section` is passed unchanged to nested
  // nodes, and only Metaspace looks at it. On an error the list may be half processed, so the
  // caller must not use it.
  Status apply(Pieces& pieces, bool first_section) const {
    Pieces out;
    switch (kind) {
      case Kind::Sequence:
        for (const auto& c : children) {
          auto r = c->apply(pieces, first_section);
          if (!r) return r;
        }
        // Returns at once because the children have already updated `pieces`; going on to the end
        // of the function would overwrite the result with the empty `out`.
        return {};
      case Kind::Metaspace:
        for (std::string& p : pieces) {
          std::string s;
          // Works byte by byte, which is correct in UTF-8 because the byte of a space never occurs
          // inside a longer character. Other white space is left alone.
          for (char c : p) {
            if (c == ' ')
              s += replacement;
            else
              s += c;
          }
          // Text that began with a space already starts with the mark, so " hi" and "hi" both
          // become one mark followed by "hi" under Always.
          const bool starts = s.compare(0, replacement.size(), replacement) == 0;
          if (!starts && (prepend == Prepend::Always || (prepend == Prepend::First && first_section)))
            s.insert(0, replacement);
          if (split) {
            // Reuses the literal search by leaving the regex null. MergedWithNext attaches each
            // mark to the word after it: with "_" as the mark, "_hi_you" becomes "_hi" and "_you".
            Pattern lit{replacement, nullptr};
            auto m = lit.find_all(s);
            if (!m) return Err{m.error()};
            split_by(s, *m, Behaviour::MergedWithNext, false, out);
          } else if (!s.empty()) {
            out.push_back(std::move(s));
          }
        }
        break;
      case Kind::Split:
      case Kind::Whitespace:
        for (const std::string& p : pieces) {
          auto m = pattern.find_all(p);
          if (!m) return Err{m.error()};
          // The spans are offsets into `p`, so they must be applied to the same string that was
          // searched. For Whitespace the reader has set Removed and `invert`.
          split_by(p, *m, behaviour, invert, out);
        }
        break;
      case Kind::WhitespaceSplit:
        for (const std::string& p : pieces)
          for (std::string& w : text::split_white_space(p)) out.push_back(std::move(w));
        break;
      case Kind::ByteLevel:
        // Takes a copy of each piece because the text may gain a leading space and may be moved
        // away below.
        for (std::string p : pieces) {
          // Applies to each incoming piece, not just the first, and does nothing if the piece
          // already starts with a space.
          if (add_prefix_space && p.compare(0, 1, " ") != 0) p.insert(0, " ");
          Pieces parts;
          if (use_regex) {
            auto m = pattern.find_all(p);
            if (!m) return Err{m.error()};
            split_by(p, *m, Behaviour::Isolated, false, parts);
          } else {
            parts.push_back(std::move(p));
          }
          for (const std::string& part : parts) {
            std::string mapped;
            // Mapping comes after the regex split, since the pattern has to see the real letters
            // and spaces. From here on each original byte is one character: "é", bytes C3 A9,
            // turns into the two characters U+00C3 and U+00A9, and the model's vocabulary must be
            // written in the same form.
            for (unsigned char b : part) mapped += byte_chars()[b];
            out.push_back(std::move(mapped));
          }
        }
        break;
    }
    // Reached by all kinds except Sequence; `out` holds the complete new list.
    pieces = std::move(out);
    return {};
  }
};

// The counterpart of read_normalizer, with the same recursion and depth rule. Regexes are compiled
// here, so apply() can fail only while searching.
Result<PreTokenizerPtr, std::string> read_pre_tokenizer(const Value& v, int depth = 0) {
  auto type = type_of(v, "pre-tokenizer");
  if (!type) return Err{type.error()};
  auto p = std::make_unique<PreTokenizer>();
  const std::string& t = *type;
  if (t == "Metaspace") {
    p->kind = PreTokenizer::Kind::Metaspace;
    auto r = str_field(v, "replacement", "Metaspace", std::string("\xE2\x96\x81"));
    if (!r) return Err{r.error()};
    // The length of the first character must equal the length of the whole string, which excludes
    // both an empty replacement and a longer one.
    if (r->empty() || char_len(*r, 0) != r->size())
      return Err{std::string("tokenizer Metaspace: replacement must be one character")};
    p->replacement = *r;
    // Older files say add_prefix_space instead of prepend_scheme.
    auto legacy = bool_field(v, "add_prefix_space", "Metaspace", true);
    if (!legacy) return Err{legacy.error()};
    // The older flag only chooses the fallback, so an explicit prepend_scheme wins:
    // add_prefix_space false together with "first" gives First.
    auto scheme = str_field(v, "prepend_scheme", "Metaspace", std::string(*legacy ? "always" : "never"));
    if (!scheme) return Err{scheme.error()};
    if (*scheme == "always")
      p->prepend = PreTokenizer::Prepend::Always;
    else if (*scheme == "first")
      p->prepend = PreTokenizer::Prepend::First;
    else if (*scheme == "never")
      p->prepend = PreTokenizer::Prepend::Never;
    else
      return Err{"tokenizer Metaspace: unknown prepend_scheme `" + *scheme + "`"};
    auto split = bool_field(v, "split", "Metaspace", true);
    if (!split) return Err{split.error()};
    p->split = *split;
  } else if (t == "Split") {
    p->kind = PreTokenizer::Kind::Split;
    auto pat = read_pattern(v, "Split");
    if (!pat) return Err{pat.error()};
    p->pattern = std::move(pat).value();
    auto b = str_field(v, "behavior", "Split");
    if (!b) return Err{b.error()};
    if (*b == "Removed")
      p->behaviour = Behaviour::Removed;
    else if (*b == "Isolated")
      p->behaviour = Behaviour::Isolated;
    else if (*b == "MergedWithPrevious")
      p->behaviour = Behaviour::MergedWithPrevious;
    else if (*b == "MergedWithNext")
      p->behaviour = Behaviour::MergedWithNext;
    else if (*b == "Contiguous")
      p->behaviour = Behaviour::Contiguous;
    else
      return Err{"tokenizer Split: unknown behavior `" + *b + "`"};
    auto inv = bool_field(v, "invert", "Split", false);
    if (!inv) return Err{inv.error()};
    p->invert = *inv;
  } else if (t == "ByteLevel") {
    p->kind = PreTokenizer::Kind::ByteLevel;
    auto a = bool_field(v, "add_prefix_space", "ByteLevel", true);
    auto u = bool_field(v, "use_regex", "ByteLevel", true);
    if (!a) return Err{a.error()};
    if (!u) return Err{u.error()};
    p->add_prefix_space = *a;
    p->use_regex = *u;
    auto re = Regex::compile(kByteLevelPattern);
    if (!re) return Err{re.error()};
    p->pattern.regex = std::move(re).value();
  } else if (t == "Whitespace") {
    p->kind = PreTokenizer::Kind::Whitespace;
    auto re = Regex::compile(R"(\w+|[^\w\s]+)");
    if (!re) return Err{re.error()};
    p->pattern.regex = std::move(re).value();
    // The pattern describes the pieces to keep. `invert` turns the gaps into the matches, and
    // Removed then drops them: "hi, you" gives "hi", "," and "you".
    p->behaviour = Behaviour::Removed;
    p->invert = true;
  } else if (t == "WhitespaceSplit") {
    p->kind = PreTokenizer::Kind::WhitespaceSplit;
  } else if (t == "Sequence") {
    p->kind = PreTokenizer::Kind::Sequence;
    const Value* list = v.find("pretokenizers");
    if (list == nullptr || !list->is_array())
      return Err{std::string("tokenizer Sequence: missing `pretokenizers`")};
    if (depth > 16) return Err{std::string("tokenizer Sequence: nested too deeply")};
    for (const Value& c : *list->as_array()) {
      auto child = read_pre_tokenizer(c, depth + 1);
      if (!child) return Err{child.error()};
      p->children.push_back(std::move(child).value());
    }
  } else {
    return Err{unsupported(t)};
  }
  return p;
}

// ---- models ----

std::string byte_token(unsigned char b) {
  // The result takes six characters plus the terminator, as in "<0x0A>" for byte 10, so it fits
  // the buffer. The digits are upper case and must match the spelling in the vocabulary exactly.
  char buf[8];
  std::snprintf(buf, sizeof buf, "<0x%02X>", unsigned(b));
  return buf;
}

// The vocabulary and the tables of both algorithms; `kind` says which of them are filled. After
// loading nothing here changes, and the encode methods are const and append to `out` without
// clearing it.
struct Model {
  enum class Kind { Bpe, Unigram } kind = Kind::Bpe;
  std::unordered_map<std::string, uint32_t> vocab;
  bool byte_fallback = false;
  std::optional<uint32_t> byte_ids[256];  // id of <0xXX>, when in the vocabulary
  // BPE
  std::unordered_map<uint64_t, std::pair<uint32_t, uint32_t>> merges;  // pair -> (rank, new id)
  // For BPE found through the unknown token's text, for Unigram given as an index. The two
  // algorithms treat its absence differently.
  std::optional<uint32_t> unk_id;
  bool fuse_unk = false;
  bool ignore_merges = false;
  std::string prefix, suffix;
  // Unigram
  std::vector<double> scores;  // by id
  // Length of the longest vocabulary piece in bytes. It stops the inner loop of encode_unigram
  // from trying substrings that cannot be in the vocabulary.
  size_t max_piece_bytes = 0;
  // Score of a step over a character that has no piece of its own; lower than any score in the
  // file.
  double unk_score = 0;

  // Must run after the vocabulary is complete, since it looks up the spelled-out token of each
  // byte value. Bytes without such a token stay unset.
  void fill_byte_ids() {
    for (int b = 0; b < 256; ++b)
      if (auto it = vocab.find(byte_token(uint8_t(b))); it != vocab.end()) byte_ids[b] = it->second;
  }

  // The byte tokens of `s`, when every one is in the vocabulary.
  bool bytes_of(std::string_view s, std::vector<uint32_t>& out) const {
    // Checks all bytes before appending any, so that `out` is untouched on failure and the caller
    // can fall back to the unknown token.
    for (unsigned char b : s)
      if (!byte_ids[b]) return false;
    for (unsigned char b : s) out.push_back(*byte_ids[b]);
    return true;
  }

  void encode(std::string_view piece, std::vector<uint32_t>& out) const {
    if (piece.empty()) return;
    if (kind == Kind::Bpe)
      encode_bpe(piece, out);
    else
      encode_unigram(piece, out);
  }

  void encode_bpe(std::string_view piece, std::vector<uint32_t>& out) const {
    // Despite the name this does not turn merging off: a piece that is itself in the vocabulary
    // becomes one id directly, and any other piece goes through the merges below. The lookup uses
    // the bare piece, without prefix or suffix.
    if (ignore_merges) {
      if (auto it = vocab.find(std::string(piece)); it != vocab.end()) {
        out.push_back(it->second);
        return;
      }
    }
    std::vector<uint32_t> word;
    bool last_unk = false;
    std::string key;
    // Starts with one id per character. With the prefix "##" and the suffix "</w>", the piece
    // "cat" is looked up as "c", "##a" and "##t</w>"; a piece of one character gets the suffix but
    // no prefix.
    for (size_t i = 0; i < piece.size();) {
      const size_t n = char_len(piece, i);
      key.clear();
      if (i > 0) key += prefix;
      key.append(piece.substr(i, n));
      if (i + n == piece.size()) key += suffix;
      if (auto it = vocab.find(key); it != vocab.end()) {
        word.push_back(it->second);
        // The byte fallback uses the plain character, without prefix or suffix, and may add
        // several ids for it. It also ends a run of unknown characters.
        last_unk = false;
      } else if (byte_fallback && bytes_of(piece.substr(i, n), word)) {
        last_unk = false;
      } else if (unk_id) {
        // With fuse_unk a run of unknown characters yields a single id. If the model has no
        // unknown token, the character adds no id at all.
        if (!(fuse_unk && last_unk)) word.push_back(*unk_id);
        last_unk = true;
      }
      i += n;
    }
    // Merge the adjacent pair of lowest rank (leftmost first) until none
    // has a merge.
    while (word.size() > 1) {
      // The maximum serves as "nothing found". The strict comparison below keeps the leftmost of
      // several places with equal rank.
      uint32_t best_rank = std::numeric_limits<uint32_t>::max();
      size_t best_at = 0;
      uint32_t best_id = 0;
      for (size_t i = 0; i + 1 < word.size(); ++i) {
        // The left id sits in the upper half of the key and the right id in the lower, as in
        // read_bpe; the pair (5, 7) and the pair (7, 5) are therefore different entries.
        auto it = merges.find((uint64_t(word[i]) << 32) | word[i + 1]);
        if (it != merges.end() && it->second.first < best_rank) {
          best_rank = it->second.first;
          best_at = i;
          best_id = it->second.second;
        }
      }
      if (best_rank == std::numeric_limits<uint32_t>::max()) break;
      // The merged id takes the left slot and the right slot is removed, so the word shrinks by
      // one per round and the loop must end. With (5, 7) merging into 9, [5, 7, 8] becomes [9, 8],
      // and the next round may merge 9 with 8.
      word[best_at] = best_id;
      word.erase(word.begin() + long(best_at) + 1);
    }
    out.insert(out.end(), word.begin(), word.end());
  }

  // Finds the segmentation with the highest sum of scores by dynamic programming over byte
  // offsets. With scores of -2 for "a", -2 for "b" and -3 for "ab", the text "ab" reaches offset 2
  // with -3 as one piece and with -4 as two, so the single piece wins.
  void encode_unigram(std::string_view piece, std::vector<uint32_t>& out) const {
    // The best known way to reach one offset: its total score, where its last piece starts, and
    // that piece's id. `unk` marks a step over a character without a piece.
    struct Best {
      double score = 0;
      size_t start = 0;
      uint32_t id = 0;
      bool set = false;
      bool unk = false;
    };
    const size_t n = piece.size();
    // One entry per byte offset plus one for the end. Only offsets on character boundaries are
    // ever set.
    std::vector<Best> best(n + 1);
    // Offset 0 is reached with score 0 before any piece; without this the search would have no
    // starting point.
    best[0].set = true;
    std::string key;
    for (size_t i = 0; i < n;) {
      const size_t clen = char_len(piece, i);
      if (!best[i].set) {
        i += clen;
        continue;
      }
      bool single = false;
      // Tries the substrings that start at `i`, growing by whole characters. The last one may
      // exceed max_piece_bytes by part of a character, in which case the lookup simply finds
      // nothing.
      for (size_t j = i; j < n && j - i < max_piece_bytes;) {
        j += char_len(piece, j);
        auto it = vocab.find(std::string(piece.substr(i, j - i)));
        if (it == vocab.end()) continue;
        const double s = best[i].score + scores[it->second];
        // On equal totals the entry found first stays, which is the one whose last piece starts
        // earlier and is therefore longer.
        if (!best[j].set || s > best[j].score) best[j] = {s, i, it->second, true, false};
        // Notes that the character at `i` has a piece of its own, which makes the unknown step
        // below unnecessary.
        if (j == i + clen) single = true;
      }
      // Guarantees a step from each reached offset to the next character, so the end of the piece
      // is always reachable. The walk back below depends on this.
      if (!single) {
        const double s = best[i].score + unk_score;
        const size_t j = i + clen;
        if (!best[j].set || s > best[j].score) best[j] = {s, i, unk_id.value_or(0), true, true};
      }
      i += clen;
    }
    // Walk back from the end, then emit in order, fusing unknown runs.
    std::vector<std::pair<Span, const Best*>> path;
    // Each step starts before it ends, so `end` falls strictly to 0. The path stores pointers into
    // `best`, which must not be resized from here on.
    for (size_t end = n; end > 0;) {
      const Best& b = best[end];
      path.push_back({{b.start, end}, &b});
      end = b.start;
    }
    std::reverse(path.begin(), path.end());
    for (size_t k = 0; k < path.size();) {
      if (!path[k].second->unk) {
        out.push_back(path[k].second->id);
        ++k;
        continue;
      }
      size_t e = k;
      while (e < path.size() && path[e].second->unk) ++e;
      // Adjacent unknown steps are treated as one stretch of text. It becomes either the byte
      // tokens of the entire stretch or, if one byte has no token, a single unknown id; a model
      // without an unknown token emits 0 there.
      const Span run{path[k].first.begin, path[e - 1].first.end};
      if (!(byte_fallback && bytes_of(piece.substr(run.begin, run.end - run.begin), out)))
        out.push_back(unk_id.value_or(0));
      k = e;
    }
  }
};

// The order of the steps matters: the unknown token and the merges are looked up in the
// vocabulary, and joining a merge needs the prefix, so both must be read first.
Result<void, std::string> read_bpe(const Value& v, Model& m) {
  m.kind = Model::Kind::Bpe;
  const Value* vocab = v.find("vocab");
  if (vocab == nullptr || !vocab->is_object())
    return Err{std::string("tokenizer BPE: missing `vocab`")};
  m.vocab.reserve(vocab->as_object()->size());
  for (const auto& [token, idv] : *vocab->as_object()) {
    auto id = id_of(idv, "BPE vocab");
    if (!id) return Err{id.error()};
    // If a token occurs twice, emplace keeps the first id.
    m.vocab.emplace(token, *id);
  }
  auto prefix = str_field(v, "continuing_subword_prefix", "BPE", std::string());
  auto suffix = str_field(v, "end_of_word_suffix", "BPE", std::string());
  if (!prefix) return Err{prefix.error()};
  if (!suffix) return Err{suffix.error()};
  m.prefix = *prefix;
  m.suffix = *suffix;
  // Pairs each key with the member it fills, so the three flags share one read and one error path;
  // an absent flag is false.
  for (auto [key, field] : {std::pair{"byte_fallback", &m.byte_fallback},
                            std::pair{"fuse_unk", &m.fuse_unk},
                            std::pair{"ignore_merges", &m.ignore_merges}}) {
    auto b = bool_field(v, key, "BPE", false);
    if (!b) return Err{b.error()};
    *field = *b;
  }
  if (const Value* unk = v.find("unk_token"); unk != nullptr && !unk->is_null()) {
    if (!unk->is_string()) return Err{std::string("tokenizer BPE: `unk_token` is not a string")};
    // The file names the token by its text. A name outside the vocabulary is an error, as there
    // would be no id to emit.
    auto it = m.vocab.find(*unk->as_string());
    if (it == m.vocab.end())
      return Err{"tokenizer BPE: unk_token `" + *unk->as_string() + "` is not in the vocabulary"};
    m.unk_id = it->second;
  }
  const Value* merges = v.find("merges");
  if (merges == nullptr || !merges->is_array())
    return Err{std::string("tokenizer BPE: missing `merges`")};
  m.merges.reserve(merges->as_array()->size());
  uint32_t rank = 0;
  for (const Value& e : *merges->as_array()) {
    std::string a, b;
    // Two notations are accepted. The string form needs exactly one space as separator, so tokens
    // that contain a space themselves can only be written in the array form.
    if (const std::string* s = e.as_string()) {
      const size_t sp = s->find(' ');
      if (sp == std::string::npos || s->find(' ', sp + 1) != std::string::npos)
        return Err{"tokenizer BPE: merge `" + *s + "` is not two tokens"};
      a = s->substr(0, sp);
      b = s->substr(sp + 1);
    } else if (const Value::Array* pair = e.as_array();
               pair != nullptr && pair->size() == 2 && (*pair)[0].is_string() &&
               (*pair)[1].is_string()) {
      a = *(*pair)[0].as_string();
      b = *(*pair)[1].as_string();
    } else {
      return Err{std::string("tokenizer BPE: a merge is neither \"a b\" nor [a, b]")};
    }
    auto ia = m.vocab.find(a), ib = m.vocab.find(b);
    if (ia == m.vocab.end() || ib == m.vocab.end())
      return Err{"tokenizer BPE: merge token out of vocabulary: " + (ia == m.vocab.end() ? a : b)};
    // Builds the text of the merged token. The prefix marks a continuation and is dropped from the
    // right part: with "##", "un" and "##able" join to "unable". With an empty prefix the
    // comparison always holds and the right part is kept whole.
    std::string joined = a;
    joined.append(b.compare(0, m.prefix.size(), m.prefix) == 0 ? b.substr(m.prefix.size()) : b);
    auto inew = m.vocab.find(joined);
    if (inew == m.vocab.end())
      return Err{"tokenizer BPE: merge token out of vocabulary: " + joined};
    // The first rank of a pair wins, as a repeated merge can never apply twice.
    m.merges.emplace((uint64_t(ia->second) << 32) | ib->second, std::pair{rank, inew->second});
    // Counts repeated merges too, so a rank is always the position in the list. Earlier merges
    // have the lower rank and are applied first.
    ++rank;
  }
  m.fill_byte_ids();
  return {};
}

// Here an id is not written out but is the position of the entry in the list, which also indexes
// `scores`.
Result<void, std::string> read_unigram(const Value& v, Model& m) {
  m.kind = Model::Kind::Unigram;
  const Value* vocab = v.find("vocab");
  if (vocab == nullptr || !vocab->is_array())
    return Err{std::string("tokenizer Unigram: missing `vocab`")};
  const auto& list = *vocab->as_array();
  // Ids run from 0 to size - 1, so this keeps the last one within kMaxId and the cast to 32 bits
  // lossless.
  if (list.size() > size_t(kMaxId) + 1) return Err{std::string("tokenizer Unigram: vocabulary too large")};
  m.scores.resize(list.size());
  double min_score = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < list.size(); ++i) {
    const Value::Array* e = list[i].as_array();
    double score = 0;
    if (e == nullptr || e->size() != 2 || !(*e)[0].is_string() || !(*e)[1].get_f64(score))
      return Err{std::string("tokenizer Unigram: a vocabulary entry is not [piece, score]")};
    const std::string& piece = *(*e)[0].as_string();
    // For a piece listed twice the first position stays in the map; the later entry still takes up
    // its own id and score.
    m.vocab.emplace(piece, uint32_t(i));
    m.scores[i] = score;
    m.max_piece_bytes = std::max(m.max_piece_bytes, piece.size());
    min_score = std::min(min_score, score);
  }
  if (const Value* unk = v.find("unk_id"); unk != nullptr && !unk->is_null()) {
    auto id = id_of(*unk, "Unigram unk_id");
    if (!id) return Err{id.error()};
    // Needed because the id indexes `scores` further down.
    if (*id >= list.size()) return Err{std::string("tokenizer Unigram: unk_id out of range")};
    m.unk_id = *id;
  }
  auto bf = bool_field(v, "byte_fallback", "Unigram", false);
  if (!bf) return Err{bf.error()};
  m.byte_fallback = *bf;
  // Ten below the lowest score in the file, so a known character is preferred to an unknown step:
  // with a minimum of -12.5 the unknown score is -22.5.
  m.unk_score = (list.empty() ? 0.0 : min_score) - 10.0;
  // Must follow the search for the minimum, which uses the scores as written. Text that spells out
  // the unknown piece now scores no better than one unknown character.
  if (m.unk_id) m.scores[*m.unk_id] = m.unk_score;
  m.fill_byte_ids();
  return {};
}

// ---- added tokens ----

struct AddedToken {
  // The text to search for. If `normalized` is set and there is a normalizer, from_json replaces
  // it by its normalized form.
  std::string content;
  uint32_t id = 0;
  // `single_word` refuses a match that touches a word character, `lstrip` and `rstrip` let a match
  // absorb the white space on that side, and `normalized` selects the search after normalization
  // instead of before it.
  bool single_word = false, lstrip = false, rstrip = false, normalized = false;
};

// A segment of the text: either an added token's id or text still to be
// tokenized.
struct Segment {
  // Empty when `id` is set; the matched text itself is not kept.
  std::string text;
  std::optional<uint32_t> id;
};

// Added tokens by the first byte of their content, so that a text position
// is compared only with the tokens that can start there (a pack may add
// thousands).
struct AddedIndex {
  // Points to tokens owned elsewhere, so their storage must neither move nor go away while the
  // index is in use.
  std::array<std::vector<const AddedToken*>, 256> by_first;
  bool empty = true;
  void add(const AddedToken* t) {
    // An empty token has no first byte to file it under, and as a match it would not advance the
    // scan in split_added.
    if (t->content.empty()) return;
    by_first[uint8_t(t->content[0])].push_back(t);
    empty = false;
  }
};

// Splits the text pieces of `segments` at the tokens of `index`
// (leftmost, then longest match).
void split_added(std::vector<Segment>& segments, const AddedIndex& index) {
  if (index.empty) return;
  std::vector<Segment> out;
  for (Segment& seg : segments) {
    // Tokens found in an earlier pass stay as they are and are not searched again.
    if (seg.id) {
      out.push_back(std::move(seg));
      continue;
    }
    const std::string& s = seg.text;
    size_t start = 0;  // text not yet emitted
    size_t i = 0;
    while (i < s.size()) {
      const AddedToken* found = nullptr;
      for (const AddedToken* t : index.by_first[uint8_t(s[i])]) {
        if (s.compare(i, t->content.size(), t->content) != 0) continue;
        if (t->single_word) {
          char32_t before = 0, after = 0;
          bool word_before = false, word_after = false;
          if (i > 0) {
            // Steps back over UTF-8 continuation bytes, which have the form 10xxxxxx, to the first
            // byte of the character before the match.
            size_t b = i - 1;
            while (b > 0 && (uint8_t(s[b]) & 0xC0) == 0x80) --b;
            word_before = utf8_sequence(s, b, &before) != 0 && is_word_char(before);
          }
          const size_t e = i + t->content.size();
          if (e < s.size()) word_after = utf8_sequence(s, e, &after) != 0 && is_word_char(after);
          // With single_word, "cat" is not found in "concat", because `n` comes before it, but it
          // is found in "a cat!". The edge of the segment counts as no word character.
          if (word_before || word_after) continue;
        }
        // The longest token wins; of two with equal length the one added to the index first stays.
        if (found == nullptr || t->content.size() > found->content.size()) found = t;
      }
      if (found == nullptr) {
        i += char_len(s, i);
        continue;
      }
      size_t b = i, e = i + found->content.size();
      // Only text not yet emitted can be absorbed, so the match cannot reach back into an earlier
      // token. In "hi  <m>" the match is at 4, the text before it trims to 2 bytes, and the token
      // therefore begins at 2.
      if (found->lstrip) b = start + trim_right(std::string_view(s).substr(start, i - start)).size();
      if (found->rstrip) e = s.size() - trim_left(std::string_view(s).substr(e)).size();
      // Text between two tokens is emitted only if something is left, so adjacent tokens have no
      // empty segment between them.
      if (b > start) out.push_back({s.substr(start, b - start), std::nullopt});
      out.push_back({std::string(), found->id});
      // `e` lies at least one token length past the match, so the scan moves on and matches never
      // overlap.
      start = i = e;
    }
    if (start < s.size()) out.push_back({s.substr(start), std::nullopt});
  }
  segments = std::move(out);
}

// ---- post-processor ----

struct Template {
  // The single-sequence template: the special ids before and after the
  // sequence ("A").
  std::vector<uint32_t> before, after;
};

// Reads only the template for a single sequence and reduces it to two id lists. Names are resolved
// through `special_tokens` at load time, so encoding needs no lookup.
Result<Template, std::string> read_template(const Value& v) {
  auto type = type_of(v, "post-processor");
  if (!type) return Err{type.error()};
  if (*type != "TemplateProcessing") return Err{unsupported(*type)};
  const Value* single = v.find("single");
  const Value* specials = v.find("special_tokens");
  if (single == nullptr || !single->is_array())
    return Err{std::string("tokenizer TemplateProcessing: missing `single`")};
  Template t;
  // Decides the side: ids before the sequence item go to `before`, later ones to `after`. A
  // template of a token with id 1, the sequence A and a token with id 2 gives {1} and {2}.
  bool seen_sequence = false;
  for (const Value& item : *single->as_array()) {
    if (const Value* sp = item.find("SpecialToken")) {
      auto name = str_field(*sp, "id", "TemplateProcessing");
      if (!name) return Err{name.error()};
      const Value* entry = specials != nullptr ? specials->find(*name) : nullptr;
      const Value* ids = entry != nullptr ? entry->find("ids") : nullptr;
      if (ids == nullptr || !ids->is_array())
        return Err{"tokenizer TemplateProcessing: special token `" + *name + "` has no ids"};
      for (const Value& idv : *ids->as_array()) {
        auto id = id_of(idv, "TemplateProcessing");
        if (!id) return Err{id.error()};
        (seen_sequence ? t.after : t.before).push_back(*id);
      }
    } else if (const Value* seq = item.find("Sequence")) {
      auto name = str_field(*seq, "id", "TemplateProcessing");
      if (!name) return Err{name.error()};
      if (*name != "A")
        return Err{"tokenizer TemplateProcessing: single template names sequence `" + *name + "`"};
      if (seen_sequence)
        return Err{std::string("tokenizer TemplateProcessing: sequence A appears twice")};
      seen_sequence = true;
    } else {
      return Err{std::string("tokenizer TemplateProcessing: unknown template item")};
    }
  }
  return t;
}

// Absent and null both mean no truncation, which is a successful empty optional and not an error.
Result<std::optional<Truncation>, std::string> read_truncation(const Value* v) {
  if (v == nullptr || v->is_null()) return std::optional<Truncation>{};
  Truncation t;
  uint64_t n = 0;
  const Value* max = v->find("max_length");
  if (max == nullptr || !max->get_u64(n)) return Err{std::string("tokenizer truncation: missing `max_length`")};
  // Clamped before the conversion, since files may carry a huge number to say "no limit".
  t.max_length = size_t(std::min<uint64_t>(n, kMaxId));
  auto dir = str_field(*v, "direction", "truncation", std::string("Right"));
  if (!dir) return Err{dir.error()};
  // Any text other than "Left" counts as Right.
  t.direction = *dir == "Left" ? Direction::Left : Direction::Right;
  return std::optional<Truncation>(t);
}

Result<std::optional<Padding>, std::string> read_padding(const Value* v) {
  if (v == nullptr || v->is_null()) return std::optional<Padding>{};
  Padding p;
  // A length is set only by the Fixed strategy, written as {"Fixed": 128}. Without one, encode()
  // adds no padding.
  p.length = std::nullopt;
  if (const Value* s = v->find("strategy"); s != nullptr && s->is_object()) {
    uint64_t n = 0;
    if (const Value* fixed = s->find("Fixed"); fixed != nullptr && fixed->get_u64(n))
      p.length = size_t(std::min<uint64_t>(n, kMaxId));
  }
  auto dir = str_field(*v, "direction", "padding", std::string("Right"));
  if (!dir) return Err{dir.error()};
  p.direction = *dir == "Left" ? Direction::Left : Direction::Right;
  if (const Value* id = v->find("pad_id"); id != nullptr) {
    auto r = id_of(*id, "padding");
    if (!r) return Err{r.error()};
    p.pad_id = *r;
  }
  auto tok = str_field(*v, "pad_token", "padding", std::string("[PAD]"));
  if (!tok) return Err{tok.error()};
  p.pad_token = *tok;
  return std::optional<Padding>(p);
}

}  // namespace

// All that encoding needs from the file. The two indexes hold pointers into `added`, so that
// vector must not change once they are filled, and a copied Definition would still point into the
// first one.
struct Definition {
  NormalizerPtr normalizer;
  PreTokenizerPtr pre_tokenizer;
  Model model;
  std::optional<Template> post;
  std::vector<AddedToken> added;
  AddedIndex raw_added, normalized_added;
};

// Checks the size first, then parses, then builds the parts one after another. The Tokenizer is
// filled only at the end, so a failure never yields a half-built one.
Result<Tokenizer, std::string> Tokenizer::from_json(std::string_view text) {
  if (text.size() > kMaxFileBytes)
    return Err{"tokenizer file too large: " + std::to_string(text.size()) + " bytes (limit " +
               std::to_string(kMaxFileBytes) + ")"};
  json::ReadOptions options;
  options.max_bytes = kMaxFileBytes;
  auto parsed = json::parse(text, options);
  if (!parsed) return Err{parsed.error().to_string()};
  const Value& root = *parsed;
  if (!root.is_object()) return Err{std::string("tokenizer definition is not an object")};

  auto def = std::make_shared<Definition>();
  // A null entry is treated like a missing one, and encode() then skips that step.
  if (const Value* n = root.find("normalizer"); n != nullptr && !n->is_null()) {
    auto r = read_normalizer(*n);
    if (!r) return Err{r.error()};
    def->normalizer = std::move(r).value();
  }
  if (const Value* p = root.find("pre_tokenizer"); p != nullptr && !p->is_null()) {
    auto r = read_pre_tokenizer(*p);
    if (!r) return Err{r.error()};
    def->pre_tokenizer = std::move(r).value();
  }
  const Value* model = root.find("model");
  if (model == nullptr || !model->is_object())
    return Err{std::string("tokenizer definition has no model")};
  // Files written without a type are BPE.
  auto mtype = str_field(*model, "type", "model", std::string("BPE"));
  if (!mtype) return Err{mtype.error()};
  Status loaded = *mtype == "BPE"       ? read_bpe(*model, def->model)
                  : *mtype == "Unigram" ? read_unigram(*model, def->model)
                                        : Status(Err{unsupported(*mtype)});
  if (!loaded) return Err{loaded.error()};
  if (const Value* p = root.find("post_processor"); p != nullptr && !p->is_null()) {
    auto r = read_template(*p);
    if (!r) return Err{r.error()};
    def->post = std::move(r).value();
  }
  if (const Value* list = root.find("added_tokens"); list != nullptr && !list->is_null()) {
    if (!list->is_array()) return Err{std::string("tokenizer added_tokens: not a list")};
    for (const Value& e : *list->as_array()) {
      if (!e.is_object()) return Err{std::string("tokenizer added_tokens: an entry is not an object")};
      AddedToken t;
      auto content = str_field(e, "content", "added_tokens");
      if (!content) return Err{content.error()};
      t.content = *content;
      const Value* idv = e.find("id");
      if (idv == nullptr) return Err{std::string("tokenizer added_tokens: missing `id`")};
      auto id = id_of(*idv, "added_tokens");
      if (!id) return Err{id.error()};
      t.id = *id;
      auto special = bool_field(e, "special", "added_tokens", false);
      if (!special) return Err{special.error()};
      // `special` is not stored; it only sets the default of `normalized`. A special token is
      // matched in the raw text unless the file says otherwise, an ordinary one in the normalized
      // text.
      for (auto [key, field, fallback] :
           {std::tuple{"single_word", &t.single_word, false}, std::tuple{"lstrip", &t.lstrip, false},
            std::tuple{"rstrip", &t.rstrip, false},
            std::tuple{"normalized", &t.normalized, !*special}}) {
        auto b = bool_field(e, key, "added_tokens", fallback);
        if (!b) return Err{b.error()};
        *field = *b;
      }
      def->added.push_back(std::move(t));
    }
  }
  // A separate loop after `added` is complete, because growing the vector would move the tokens
  // the indexes point to. Normalizing comes before add(), which files a token under the first byte
  // of its final text.
  for (AddedToken& t : def->added) {
    if (t.normalized && def->normalizer) {
      auto r = def->normalizer->apply(t.content);
      if (!r) return Err{r.error()};
      def->normalized_added.add(&t);
    } else {
      // Without a normalizer there is no difference between raw and normalized text, so such
      // tokens are searched in the first pass too.
      def->raw_added.add(&t);
    }
  }

  Tokenizer out;
  auto truncation = read_truncation(root.find("truncation"));
  if (!truncation) return Err{truncation.error()};
  auto padding = read_padding(root.find("padding"));
  if (!padding) return Err{padding.error()};
  out.truncation_ = *truncation;
  out.padding_ = *padding;
  out.def_ = std::move(def);
  return out;
}

Result<Tokenizer, std::string> Tokenizer::from_file(const std::filesystem::path& path) {
  std::error_code ec;
  // Checked before reading, so an oversized file is refused without allocating memory for it.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return Err{path.string() + ": " + ec.message()};
  if (size > kMaxFileBytes)
    return Err{"tokenizer file too large: " + std::to_string(size) + " bytes (limit " +
               std::to_string(kMaxFileBytes) + ")"};
  std::ifstream in(path, std::ios::binary);
  if (!in) return Err{path.string() + ": cannot open"};
  std::string text(size_t(size), '\0');
  in.read(text.data(), std::streamsize(size));
  // Fewer bytes than announced mean that the file shrank; a further byte after them means that it
  // grew. In both cases the text cannot be relied on to be complete.
  if (size_t(in.gcount()) != size_t(size) || in.peek() != std::char_traits<char>::eof())
    return Err{path.string() + ": the file changed while it was read"};
  if (!is_well_formed_utf8(text)) return Err{std::string("stream did not contain valid UTF-8")};
  return from_json(text);
}

// The number of ids that the template adds around a sequence. encode() reserves this much room
// when truncating.
size_t Tokenizer::special_count_single() const {
  return def_->post ? def_->post->before.size() + def_->post->after.size() : 0;
}

Result<std::vector<uint32_t>, std::string> Tokenizer::encode(std::string_view text,
                                                             bool add_special_tokens) const {
  // The helpers step through the text by UTF-8 characters, and Regex::find_all demands valid
  // input, so this is checked once at the entrance.
  if (!is_well_formed_utf8(text)) return Err{std::string("tokenizer input is not valid UTF-8")};
  const Definition& d = *def_;
  std::vector<Segment> sections{{std::string(text), std::nullopt}};
  // Runs before the normalizer, so that raw added tokens are found as written and their text is
  // not altered.
  split_added(sections, d.raw_added);

  std::vector<uint32_t> ids;
  for (size_t si = 0; si < sections.size(); ++si) {
    Segment& sec = sections[si];
    if (sec.id) {
      ids.push_back(*sec.id);
      continue;
    }
    // Each text section is normalized on its own, so a Prepend or Strip acts on each stretch
    // between added tokens and not once for the whole input.
    if (d.normalizer) {
      auto r = d.normalizer->apply(sec.text);
      if (!r) return Err{r.error()};
    }
    std::vector<Segment> parts{{std::move(sec.text), std::nullopt}};
    split_added(parts, d.normalized_added);
    for (Segment& part : parts) {
      if (part.id) {
        ids.push_back(*part.id);
        continue;
      }
      // A normalizer may leave nothing over. Skipping here matters because Metaspace would
      // otherwise turn an empty piece into a lone mark.
      if (part.text.empty()) continue;
      Pieces pieces{std::move(part.text)};
      if (d.pre_tokenizer) {
        // The flag is true only for section 0, so text that follows a leading added token does not
        // count as the first section.
        auto r = d.pre_tokenizer->apply(pieces, si == 0);
        if (!r) return Err{r.error()};
      }
      for (const std::string& p : pieces) d.model.encode(p, ids);
    }
  }

  const size_t specials = add_special_tokens ? special_count_single() : 0;
  if (truncation_) {
    // Leaves room for the special ids: a max_length of 512 with 2 specials keeps 510 ids. The
    // comparison prevents the unsigned subtraction from wrapping when the limit is smaller than
    // the specials.
    const size_t keep = truncation_->max_length > specials ? truncation_->max_length - specials : 0;
    if (ids.size() > keep) {
      // Right cuts at the end and keeps the first ids, Left cuts at the front and keeps the last
      // ones.
      if (truncation_->direction == Direction::Right)
        ids.resize(keep);
      else
        ids.erase(ids.begin(), ids.end() - long(keep));
    }
  }
  // Added after truncation, so the special ids themselves are never cut off.
  if (add_special_tokens && d.post) {
    ids.insert(ids.begin(), d.post->before.begin(), d.post->before.end());
    ids.insert(ids.end(), d.post->after.begin(), d.post->after.end());
  }
  // Comes last so that the special ids count towards the length. A list that is already long
  // enough is left alone; padding never shortens.
  if (padding_ && padding_->length && ids.size() < *padding_->length) {
    const size_t n = *padding_->length - ids.size();
    if (padding_->direction == Direction::Right)
      ids.insert(ids.end(), n, padding_->pad_id);
    else
      ids.insert(ids.begin(), n, padding_->pad_id);
  }
  return ids;
}

// Sets default-constructed Truncation and Padding in place of the settings that came with the
// tokenizer's file.
void configure_for_text_encoder(Tokenizer& tokenizer) {
  tokenizer.set_truncation(Truncation{});
  tokenizer.set_padding(Padding{});
}

}  // namespace corvale::semantic::tokenizer
