/*
 * Generates three tokenizer definitions as JSON text from one list of sample texts. The two BPE
 * builders cut the texts into words, learn merges with train(), and number the vocabulary as they
 * go: special tokens, bytes, characters where needed, then merged tokens. The Unigram builder
 * counts substrings and turns the counts into scores instead. Small helpers build the JSON parts,
 * and definition() puts them together. Ids are given by insertion order, so the numbers repeated
 * in the templates and added tokens hold only while the special tokens are inserted first and in
 * the same order.
 */
#include "fixture_tokenizers.h"

#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "base/utf8.h"
#include "json/json.h"
#include "text/unicode.h"

namespace corvale::semantic::tokenizer::testing {
namespace {

using json::Value;
const std::string kMeta = "\xE2\x96\x81";  // U+2581

// Characters kept out of the BPE vocabularies.
const std::u32string kHeldOut = U"\U0001F600\U0001F3A7\u9B31";

// Splits by code point, not by visible character: "e" followed by U+0301 gives two elements.
std::vector<std::string> chars_of(std::string_view s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8_sequence(s, i);
    // A length of 0 would leave i in place for ever; taking one byte then keeps the loop moving.
    if (n == 0) n = 1;
    out.emplace_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// True only for a string of exactly one code point, so a longer string that merely contains a
// held-out character does not count.
bool held_out(const std::string& ch) {
  const std::u32string cp = text::decode_utf8(ch);
  return cp.size() == 1 && kHeldOut.find(cp[0]) != std::u32string::npos;
}

std::string join_300() {
  std::string out;
  const std::u32string unit = U"声優の作品 voice work 목소리 ";
  // The length is counted in code points. Cutting at 300 here, before the conversion to UTF-8,
  // cannot split a byte sequence.
  std::u32string s;
  while (s.size() < 300) s += unit;
  s.resize(300);
  return text::to_utf8(s);
}

// A small byte-pair training: the most frequent adjacent pair (the smallest
// by bytes among equals) is merged, `count` times or until no pair repeats.
std::vector<std::pair<std::string, std::string>> train(std::vector<std::vector<std::string>> words,
                                                       size_t count) {
  // Example: the word {a,b,a,b} holds (a,b) twice and (b,a) once, so (a,b) is merged and the word
  // becomes {ab,ab}. The pair (ab,ab) then occurs once, and training stops with one merge.
  std::vector<std::pair<std::string, std::string>> merges;
  while (merges.size() < count) {
    std::map<std::pair<std::string, std::string>, int> pairs;
    for (const auto& w : words)
      for (size_t i = 0; i + 1 < w.size(); ++i) ++pairs[{w[i], w[i + 1]}];
    const std::pair<std::string, std::string>* best = nullptr;
    // Starting at 1 means a pair must occur at least twice to win. The map is walked in byte order
    // and the comparison is strict, so the first of several equal pairs stays the best, and the
    // result is the same on each run.
    int best_count = 1;
    for (const auto& [pair, n] : pairs)
      if (n > best_count) {
        best = &pair;
        best_count = n;
      }
    // Nothing repeats any more, so the list may end up shorter than `count`.
    if (best == nullptr) break;
    const auto merge = *best;
    merges.push_back(merge);
    for (auto& w : words) {
      std::vector<std::string> out;
      for (size_t i = 0; i < w.size(); ++i) {
        // Works from left to right and skips the half just used: {a,a,a} with the merge (a,a)
        // becomes {aa,a}, never two overlapping tokens.
        if (i + 1 < w.size() && w[i] == merge.first && w[i + 1] == merge.second) {
          out.push_back(merge.first + merge.second);
          ++i;
        } else {
          out.push_back(w[i]);
        }
      }
      w = std::move(out);
    }
  }
  return merges;
}

// Two upper-case hex digits, so 10 gives <0x0A>. The result has six characters and a terminator,
// which fit the buffer of eight.
std::string byte_token(unsigned b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "<0x%02X>", b);
  return buf;
}

Value added(std::string content, uint64_t id, bool special, bool lstrip = false,
            bool normalized = false) {
  Value t = Value::object();
  t.set("id", id);
  t.set("content", std::move(content));
  t.set("single_word", false);
  t.set("lstrip", lstrip);
  t.set("rstrip", false);
  t.set("normalized", normalized);
  t.set("special", special);
  return t;
}

// `ids` and `tokens` run in parallel; here each token stands for a single id.
Value special_entry(const std::string& token, uint64_t id) {
  Value e = Value::object();
  e.set("id", token);
  Value ids = Value::array();
  ids.push(id);
  e.set("ids", ids);
  Value tokens = Value::array();
  tokens.push(token);
  e.set("tokens", tokens);
  return e;
}

// Lays out `before`, the text itself as sequence A, then `after`. Each special token is entered
// twice: by name in `single`, and with its id in `special_tokens`, where the name is looked up.
// The pair template stays empty, as these fixtures encode single texts.
Value template_of(const std::vector<std::pair<std::string, uint64_t>>& before,
                  const std::vector<std::pair<std::string, uint64_t>>& after) {
  Value single = Value::array();
  Value specials = Value::object();
  auto special = [&](const std::pair<std::string, uint64_t>& s) {
    Value item = Value::object();
    Value inner = Value::object();
    inner.set("id", s.first);
    inner.set("type_id", uint64_t{0});
    item.set("SpecialToken", inner);
    single.push(item);
    specials.set(s.first, special_entry(s.first, s.second));
  };
  for (const auto& s : before) special(s);
  Value seq = Value::object();
  Value inner = Value::object();
  inner.set("id", "A");
  inner.set("type_id", uint64_t{0});
  seq.set("Sequence", inner);
  single.push(seq);
  for (const auto& s : after) special(s);
  Value t = Value::object();
  t.set("type", "TemplateProcessing");
  t.set("single", single);
  t.set("pair", Value::array());
  t.set("special_tokens", specials);
  return t;
}

// The pattern is given under "String" and so is matched literally; a "Regex" key would make it an
// expression.
Value replace_space(std::string content) {
  Value r = Value::object();
  r.set("type", "Replace");
  Value p = Value::object();
  p.set("String", " ");
  r.set("pattern", p);
  r.set("content", std::move(content));
  return r;
}

Value of_type(std::string_view type) {
  Value v = Value::object();
  v.set("type", type);
  return v;
}

Value definition(Value normalizer, Value pre_tokenizer, Value model, Value post, Value added_tokens) {
  Value d = Value::object();
  d.set("version", "1.0");
  // Truncation and padding are left unset, so the definitions themselves give encodings of any
  // length.
  d.set("truncation", nullptr);
  d.set("padding", nullptr);
  d.set("added_tokens", std::move(added_tokens));
  d.set("normalizer", std::move(normalizer));
  d.set("pre_tokenizer", std::move(pre_tokenizer));
  d.set("post_processor", std::move(post));
  d.set("decoder", nullptr);
  d.set("model", std::move(model));
  return d;
}

// The words the Metaspace front end makes of a text: spaces become U+2581,
// which starts every word.
std::vector<std::vector<std::string>> metaspace_words(const std::vector<std::string>& texts,
                                                      bool lower, bool hold_out) {
  std::vector<std::vector<std::string>> words;
  for (std::string t : texts) {
    // NFKC and then lower case, the same order as in the normalizer of unigram_bytes, so that
    // pieces are counted on text as the model will see it.
    if (lower) t = text::to_lower_full(text::to_nfkc(t));
    std::vector<std::string> w{};
    for (const std::string& ch : chars_of(t)) {
      const std::string c = ch == " " ? kMeta : ch;
      // A mark closes the open word and then begins the next one: "a  b" gives {a}, {U+2581} and
      // {U+2581,b}. The first word of a text has a mark only if the text starts with a space.
      if (c == kMeta && !w.empty()) {
        words.push_back(std::move(w));
        // A moved-from vector has no specified content, so it is cleared before it is filled
        // again.
        w.clear();
      }
      // A held-out character ends the word as well as being dropped; otherwise its two neighbours
      // would look adjacent and could be learnt as a pair.
      if (hold_out && held_out(c)) {
        if (!w.empty()) words.push_back(std::move(w));
        w.clear();
        continue;
      }
      w.push_back(c);
    }
    if (!w.empty()) words.push_back(std::move(w));
  }
  return words;
}

}  // namespace

// The corpus the merges are learnt from: the sample texts but the long one,
// so that it stays longer than the text encoder's 64 ids.
static std::vector<std::string> training_texts() {
  std::vector<std::string> t = sample_texts();
  // The text is dropped by position, so the 300-character one has to stay last in sample_texts().
  t.pop_back();
  return t;
}

// Built once on the first call; the returned reference stays valid from then on.
const std::vector<std::string>& sample_texts() {
  static const std::vector<std::string> texts = {
      "a photo of a cat",
      "A Photo Of A CAT",
      "声優のボイス作品",
      "夏の夜、縁側で聞く耳かきボイス",
      "한국어 음성 작품",
      "목소리가 좋은 성우",
      "emoji \U0001F600 and headphones \U0001F3A7",
      "\U0001F600\U0001F600\U0001F3A7",
      "   leading blanks",
      "trailing blanks   ",
      "  both  ends  ",
      "cafe\u0301 and re\u0301sume\u0301",
      "\uFF21\uFF22\uFF23 full-width and \uFF76\uFF80\uFF76\uFF85",
      "Mixed CASE with Numbers 12345 and 2026",
      "<s>starts with a special token",
      "ends with one</s>",
      "a voice <mask> here",
      "ボイス作品とボイス",
      "the rare kanji \u9B31 stays out",
      "tabs\tand\nnew lines",
      "it's what we'll do, isn't it?",
      "\u039F\u0394\u039F\u03A3 \u0399\u03A3",
      join_300(),
  };
  return texts;
}

std::string siglip_style_bpe() {
  auto words = metaspace_words(training_texts(), false, true);
  Value vocab = Value::object();
  uint64_t next = 0;
  // These take ids 0 to 4. The template and the added tokens below repeat the numbers by hand, for
  // example </s> as 1 and <s> as 2, so a change of order must be made in all three places.
  for (const char* s : {"<pad>", "</s>", "<s>", "<unk>", "<mask>"}) vocab.set(s, next++);
  // Byte tokens follow at ids 5 to 260, byte b at 5 + b.
  for (unsigned b = 0; b < 256; ++b) vocab.set(byte_token(b), next++);
  // The set orders the characters by their bytes, which keeps the ids stable between runs. The
  // mark is put in by hand so that it has an id whatever the words contain.
  std::set<std::string> chars{kMeta};
  for (const auto& w : words)
    for (const auto& c : w) chars.insert(c);
  for (const auto& c : chars)
    if (vocab.find(c) == nullptr) vocab.set(c, next++);
  Value merges = Value::array();
  for (const auto& [a, b] : train(words, 400)) {
    // Different pairs can spell the same token, as (a,bc) and (ab,c) both give abc. The token then
    // keeps its first id, while both merges are listed.
    if (vocab.find(a + b) == nullptr) vocab.set(a + b, next++);
    Value pair = Value::array();
    pair.push(a);
    pair.push(b);
    merges.push(pair);
  }
  Value added_tokens = Value::array();
  added_tokens.push(added("<pad>", 0, true));
  added_tokens.push(added("</s>", 1, true));
  added_tokens.push(added("<s>", 2, true));
  added_tokens.push(added("<unk>", 3, true));
  added_tokens.push(added("<mask>", 4, true, /*lstrip=*/true));
  // Takes the first id after the vocabulary. Being normalized and not special, it is looked for in
  // the text after normalization, unlike the five above.
  added_tokens.push(added("ボイス", next, false, false, /*normalized=*/true));

  Value normalizer = of_type("Sequence");
  Value list = Value::array();
  list.push(replace_space(kMeta));
  normalizer.set("normalizers", list);
  Value pre = of_type("Metaspace");
  pre.set("replacement", kMeta);
  pre.set("prepend_scheme", "first");
  pre.set("split", true);
  Value model = of_type("BPE");
  model.set("dropout", nullptr);
  model.set("unk_token", "<unk>");
  model.set("continuing_subword_prefix", nullptr);
  model.set("end_of_word_suffix", nullptr);
  model.set("fuse_unk", true);
  model.set("byte_fallback", true);
  model.set("ignore_merges", false);
  model.set("vocab", vocab);
  model.set("merges", merges);
  return json::to_json(definition(normalizer, pre, model,
                                  template_of({{"<s>", 2}}, {{"</s>", 1}}), added_tokens));
}

std::string unigram_bytes() {
  const auto& texts = sample_texts();
  // Every character of the texts is a piece: the reference tokenizer has
  // no byte fallback for Unigram (the unit tests pin it instead).
  auto words = metaspace_words(texts, true, false);
  // Pieces: every character, and every substring of two to six characters
  // that occurs at least twice, scored by the log of its frequency.
  std::map<std::string, int> counts;
  for (const auto& w : words)
    for (size_t i = 0; i < w.size(); ++i) {
      // For the word {x,y,z} this counts x, xy, xyz, y, yz and z; the second loop condition stops
      // it at the end of the word.
      std::string piece;
      for (size_t n = 1; n <= 6 && i + n <= w.size(); ++n) {
        piece += w[i + n - 1];
        ++counts[piece];
      }
    }
  Value vocab = Value::array();
  auto entry = [&](const std::string& piece, double score) {
    Value e = Value::array();
    e.push(piece);
    e.push(score);
    vocab.push(e);
  };
  // In a Unigram vocabulary the id is the position in the list, so these three are 0, 1 and 2.
  // unk_id, the template and the added tokens below depend on that.
  entry("<pad>", 0.0);
  entry("</s>", 0.0);
  entry("<unk>", 0.0);
  // Lower than any counted piece can score: a single character seen once comes to about -10.4.
  // Byte pieces therefore lose wherever a real piece fits.
  for (unsigned b = 0; b < 256; ++b) entry(byte_token(b), -20.0);
  std::set<std::string> seen{"<pad>", "</s>", "<unk>"};
  int k = 0;
  for (const auto& [piece, n] : counts) {
    // Single characters are kept even when seen once, so that each text can be spelled out; longer
    // pieces need two occurrences.
    const bool single = chars_of(piece).size() == 1;
    if (!single && n < 2) continue;
    // A counted piece spelled like one of the three special tokens is passed over, as a second
    // entry would give it a second id.
    if (!seen.insert(piece).second) continue;
    // A small per-piece offset keeps scores apart, so no two paths tie.
    const double score = std::round((std::log(double(n) / 4096.0) - 0.001 * (k++ % 97)) * 1e4) / 1e4;
    // With k at 0, a piece seen 4 times scores ln(4/4096) = -6.9315. A single character with that
    // count gets -8.9315, which favours longer pieces over spelling the word out.
    entry(piece, single ? score - 2.0 : score);
  }
  Value normalizer = of_type("Sequence");
  Value list = Value::array();
  list.push(of_type("NFKC"));
  list.push(of_type("Lowercase"));
  Value strip = of_type("Strip");
  strip.set("strip_left", true);
  strip.set("strip_right", true);
  // Strip has to come before the next two steps: it removes blanks only while they are still
  // blanks, not marks. Prepend then adds exactly one mark, and Replace turns the inner spaces into
  // marks.
  list.push(strip);
  Value prepend = of_type("Prepend");
  prepend.set("prepend", kMeta);
  list.push(prepend);
  list.push(replace_space(kMeta));
  normalizer.set("normalizers", list);
  Value pre = of_type("Metaspace");
  pre.set("replacement", kMeta);
  // The normalizer has already put the mark in front, so the pre-tokenizer must not add a second
  // one.
  pre.set("prepend_scheme", "never");
  pre.set("split", true);
  Value model = of_type("Unigram");
  model.set("unk_id", uint64_t{2});
  model.set("byte_fallback", true);
  model.set("vocab", vocab);
  Value added_tokens = Value::array();
  added_tokens.push(added("<pad>", 0, true));
  added_tokens.push(added("</s>", 1, true));
  added_tokens.push(added("<unk>", 2, true));
  return json::to_json(
      definition(normalizer, pre, model, template_of({}, {{"</s>", 1}}), added_tokens));
}

std::string byte_level_bpe() {
  const auto texts = training_texts();
  // GPT-2's byte-to-character table.
  std::vector<std::string> byte_char(256);
  int n = 0;
  for (int b = 0; b < 256; ++b) {
    // Printable bytes stand for themselves and the rest are numbered from U+0100 on, so no two
    // bytes share a character. The space is the 33rd byte without a printable form and becomes
    // U+0120.
    const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || b >= 0xAE;
    append_utf8(byte_char[size_t(b)], printable ? char32_t(b) : char32_t(256 + n++));
  }
  std::vector<std::vector<std::string>> words;
  for (const std::string& t : texts) {
    std::vector<std::string> w;
    // Read as unsigned, since bytes from 0x80 up would otherwise be negative indices where char is
    // signed.
    for (unsigned char c : t) {
      // The raw byte is tested, before the mapping; the space then opens the next word in its
      // mapped form.
      if (c == ' ' && !w.empty()) {
        words.push_back(std::move(w));
        w.clear();
      }
      w.push_back(byte_char[c]);
    }
    if (!w.empty()) words.push_back(std::move(w));
  }
  Value vocab = Value::object();
  uint64_t next = 0;
  for (const char* s : {"<pad>", "<|start|>", "<|end|>"}) vocab.set(s, next++);
  // Byte b gets id 3 + b, so "a" is 100. With all 256 bytes present no input can be unknown, which
  // is why unk_token may be null below.
  for (const auto& c : byte_char) vocab.set(c, next++);
  Value merges = Value::array();
  for (const auto& [a, b] : train(words, 500)) {
    if (vocab.find(a + b) == nullptr) vocab.set(a + b, next++);
    // A plain space can separate the halves because no token contains one: the space byte was
    // mapped to another character.
    merges.push(a + " " + b);
  }
  Value normalizer = of_type("NFC");
  Value pre = of_type("Sequence");
  Value list = Value::array();
  Value split = of_type("Split");
  Value pattern = Value::object();
  pattern.set("Regex",
              R"('s|'t|'re|'ve|'m|'ll|'d|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)");
  split.set("pattern", pattern);
  split.set("behavior", "Isolated");
  split.set("invert", false);
  list.push(split);
  Value byte_level = of_type("ByteLevel");
  byte_level.set("add_prefix_space", false);
  byte_level.set("trim_offsets", true);
  // The Split step before it has done the cutting, so ByteLevel is left with mapping bytes to
  // characters.
  byte_level.set("use_regex", false);
  list.push(byte_level);
  pre.set("pretokenizers", list);
  Value model = of_type("BPE");
  model.set("dropout", nullptr);
  model.set("unk_token", nullptr);
  model.set("continuing_subword_prefix", nullptr);
  model.set("end_of_word_suffix", nullptr);
  model.set("fuse_unk", false);
  model.set("byte_fallback", false);
  // A piece that is in the vocabulary as a whole is taken at once, without going through the
  // merges.
  model.set("ignore_merges", true);
  model.set("vocab", vocab);
  model.set("merges", merges);
  Value added_tokens = Value::array();
  added_tokens.push(added("<pad>", 0, true));
  added_tokens.push(added("<|start|>", 1, true));
  added_tokens.push(added("<|end|>", 2, true));
  return json::to_json(definition(normalizer, pre, model,
                                  template_of({{"<|start|>", 1}}, {{"<|end|>", 2}}), added_tokens));
}

}  // namespace corvale::semantic::tokenizer::testing
