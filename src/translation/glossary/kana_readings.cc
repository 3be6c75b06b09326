/*
 * Converts kana to Hangul or romaji by way of tokens. parse_kana folds katakana to hiragana and
 * splits the text by the reading table; the two text renderers turn those tokens into a string
 * under given options, tracking the last vowel to recognise long vowels. kana_to_hangul and
 * kana_to_romaji fix the default options, and the variant functions render the tokens again with
 * other options, keeping what differs from the default.
 */
#include "translation/glossary/kana_readings.h"

#include <algorithm>
#include <array>

#include "text/unicode.h"

namespace corvale::translation {

namespace {

constexpr std::array<KanaReading, 150> kReadings{{
    {U"きゃ", "kya", U'캬'}, {U"きゅ", "kyu", U'큐'}, {U"きょ", "kyo", U'쿄'},
    {U"ぎゃ", "gya", U'갸'}, {U"ぎゅ", "gyu", U'규'}, {U"ぎょ", "gyo", U'교'},
    {U"しゃ", "sha", U'샤'}, {U"しゅ", "shu", U'슈'}, {U"しょ", "sho", U'쇼'},
    {U"しぇ", "she", U'셰'}, {U"じゃ", "ja", U'자'},  {U"じゅ", "ju", U'주'},
    {U"じょ", "jo", U'조'},  {U"じぇ", "je", U'제'},  {U"ちゃ", "cha", U'차'},
    {U"ちゅ", "chu", U'추'}, {U"ちょ", "cho", U'초'}, {U"ちぇ", "che", U'체'},
    {U"ぢゃ", "ja", U'자'},  {U"ぢゅ", "ju", U'주'},  {U"ぢょ", "jo", U'조'},
    {U"にゃ", "nya", U'냐'}, {U"にゅ", "nyu", U'뉴'}, {U"にょ", "nyo", U'뇨'},
    {U"ひゃ", "hya", U'햐'}, {U"ひゅ", "hyu", U'휴'}, {U"ひょ", "hyo", U'효'},
    {U"びゃ", "bya", U'뱌'}, {U"びゅ", "byu", U'뷰'}, {U"びょ", "byo", U'뵤'},
    {U"ぴゃ", "pya", U'퍄'}, {U"ぴゅ", "pyu", U'퓨'}, {U"ぴょ", "pyo", U'표'},
    {U"みゃ", "mya", U'먀'}, {U"みゅ", "myu", U'뮤'}, {U"みょ", "myo", U'묘'},
    {U"りゃ", "rya", U'랴'}, {U"りゅ", "ryu", U'류'}, {U"りょ", "ryo", U'료'},
    {U"ふぁ", "fa", U'파'},  {U"ふぃ", "fi", U'피'},  {U"ふぇ", "fe", U'페'},
    {U"ふぉ", "fo", U'포'},  {U"ふゅ", "fyu", U'퓨'}, {U"てぃ", "ti", U'티'},
    {U"でぃ", "di", U'디'},  {U"とぅ", "tu", U'투'},  {U"どぅ", "du", U'두'},
    {U"てゅ", "tyu", U'튜'}, {U"でゅ", "dyu", U'듀'}, {U"うぃ", "wi", U'위'},
    {U"うぇ", "we", U'웨'},  {U"うぉ", "wo", U'워'},  {U"ゔぁ", "va", U'바'},
    {U"ゔぃ", "vi", U'비'},  {U"ゔぇ", "ve", U'베'},  {U"ゔぉ", "vo", U'보'},
    {U"つぁ", "tsa", U'차'}, {U"つぃ", "tsi", U'치'}, {U"つぇ", "tse", U'체'},
    {U"つぉ", "tso", U'초'}, {U"くぁ", "kwa", U'콰'}, {U"ぐぁ", "gwa", U'과'},
    {U"いぇ", "ye", U'예'},  {U"すぃ", "si", U'시'},  {U"ずぃ", "zi", U'지'},
    {U"あ", "a", U'아'},     {U"い", "i", U'이'},     {U"う", "u", U'우'},
    {U"え", "e", U'에'},     {U"お", "o", U'오'},     {U"か", "ka", U'카'},
    {U"き", "ki", U'키'},    {U"く", "ku", U'쿠'},    {U"け", "ke", U'케'},
    {U"こ", "ko", U'코'},    {U"が", "ga", U'가'},    {U"ぎ", "gi", U'기'},
    {U"ぐ", "gu", U'구'},    {U"げ", "ge", U'게'},    {U"ご", "go", U'고'},
    {U"さ", "sa", U'사'},    {U"し", "shi", U'시'},   {U"す", "su", U'스'},
    {U"せ", "se", U'세'},    {U"そ", "so", U'소'},    {U"ざ", "za", U'자'},
    {U"じ", "ji", U'지'},    {U"ず", "zu", U'즈'},    {U"ぜ", "ze", U'제'},
    {U"ぞ", "zo", U'조'},    {U"た", "ta", U'타'},    {U"ち", "chi", U'치'},
    {U"つ", "tsu", U'츠'},   {U"て", "te", U'테'},    {U"と", "to", U'토'},
    {U"だ", "da", U'다'},    {U"ぢ", "ji", U'지'},    {U"づ", "zu", U'즈'},
    {U"で", "de", U'데'},    {U"ど", "do", U'도'},    {U"な", "na", U'나'},
    {U"に", "ni", U'니'},    {U"ぬ", "nu", U'누'},    {U"ね", "ne", U'네'},
    {U"の", "no", U'노'},    {U"は", "ha", U'하'},    {U"ひ", "hi", U'히'},
    {U"ふ", "fu", U'후'},    {U"へ", "he", U'헤'},    {U"ほ", "ho", U'호'},
    {U"ば", "ba", U'바'},    {U"び", "bi", U'비'},    {U"ぶ", "bu", U'부'},
    {U"べ", "be", U'베'},    {U"ぼ", "bo", U'보'},    {U"ぱ", "pa", U'파'},
    {U"ぴ", "pi", U'피'},    {U"ぷ", "pu", U'푸'},    {U"ぺ", "pe", U'페'},
    {U"ぽ", "po", U'포'},    {U"ま", "ma", U'마'},    {U"み", "mi", U'미'},
    {U"む", "mu", U'무'},    {U"め", "me", U'메'},    {U"も", "mo", U'모'},
    {U"や", "ya", U'야'},    {U"ゆ", "yu", U'유'},    {U"よ", "yo", U'요'},
    {U"ら", "ra", U'라'},    {U"り", "ri", U'리'},    {U"る", "ru", U'루'},
    {U"れ", "re", U'레'},    {U"ろ", "ro", U'로'},    {U"わ", "wa", U'와'},
    {U"ゐ", "i", U'이'},     {U"ゑ", "e", U'에'},     {U"を", "o", U'오'},
    {U"ゔ", "vu", U'부'},    {U"ぁ", "a", U'아'},     {U"ぃ", "i", U'이'},
    {U"ぅ", "u", U'우'},     {U"ぇ", "e", U'에'},     {U"ぉ", "o", U'오'},
    {U"ゃ", "ya", U'야'},    {U"ゅ", "yu", U'유'},    {U"ょ", "yo", U'요'},
    {U"ゎ", "wa", U'와'},    {U"ゕ", "ka", U'카'},    {U"ゖ", "ke", U'케'},
}};

// The table holds its 66 two-kana entries first, then the 84 one-kana ones.
constexpr bool two_kana_entries_first() {
  // Slots left unfilled at the end of the 150-entry array have an empty kana, so a removed entry
  // fails this check at compile time as well.
  for (size_t i = 0; i < kReadings.size(); ++i)
    if (kReadings[i].kana.size() != (i < 66 ? 2u : 1u)) return false;
  return true;
}
static_assert(two_kana_entries_first());

// Unicode lays the syllables out by initial, then vowel (21), then final (28, index 0 meaning
// none), so code points can be taken apart and changed by arithmetic.
constexpr char32_t kFirstSyllable = 0xAC00;
constexpr char32_t kLastSyllable = 0xD7A3;
constexpr char32_t kFinalN = 4;      // ㄴ
constexpr char32_t kFinalSiot = 19;  // ㅅ

bool is_kana(char32_t c) {
  return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30F6) || c == 0x30FC;
}
bool is_separator(char32_t c) { return c == U' ' || c == 0x3000 || c == 0x30FB || c == 0xFF65; }

std::u32string hiragana_of(std::u32string_view chars) {
  std::u32string out(chars);
  for (char32_t& c : out) {
    // The two blocks run parallel, 0x60 apart: ユ U+30E6 becomes ゆ U+3086. ー lies outside the range
    // and stays as it is.
    if (c >= 0x30A1 && c <= 0x30F6) c -= 0x60;
  }
  return out;
}

const KanaReading* find_reading(std::u32string_view kana) {
  for (const auto& r : kReadings) {
    // Whole keys are compared, so a one-kana lookup never hits a two-kana entry.
    if (r.kana == kana) return &r;
  }
  return nullptr;
}

bool is_open_syllable(char32_t c) {
  // Index 0 of 28 means no final consonant, so there is room to add ㄴ or ㅅ by plain addition.
  return c >= kFirstSyllable && c <= kLastSyllable && (c - kFirstSyllable) % 28 == 0;
}

// ㅊ ㅋ ㅌ as the initial become ㅈ ㄱ ㄷ; vowel and final stay.
char32_t plain_initial(char32_t c) {
  if (c < kFirstSyllable || c > kLastSyllable) return c;
  // 카 U+CE74 has offset 8820, which is 15 * 588 + 0, so initial 15 becomes 0 and the result is 가
  // U+AC00.
  const char32_t offset = c - kFirstSyllable;
  const char32_t initial = offset / (21 * 28);
  const char32_t rest = offset % (21 * 28);
  char32_t plain = initial;
  if (initial == 14) plain = 12;  // ㅊ -> ㅈ
  if (initial == 15) plain = 0;   // ㅋ -> ㄱ
  if (initial == 16) plain = 3;   // ㅌ -> ㄷ
  return kFirstSyllable + plain * 21 * 28 + rest;
}

char32_t hangul_vowel(char v) {
  switch (v) {
    case 'a': return U'아';
    case 'e': return U'에';
    case 'i': return U'이';
    case 'o': return U'오';
    case 'u': return U'우';
    default: return 0;
  }
}

bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// A vowel token that only lengthens the one before it: う after o or u, お
// after o.
bool lengthens(const KanaReading& r, std::optional<char> last) {
  if (!last) return false;
  // Other vowel pairs stay as written: the い of せい is kept, and so is あ after a. The test is on
  // romaji, so を after o counts as a long vowel too.
  return (r.romaji == "u" && (*last == 'o' || *last == 'u')) || (r.romaji == "o" && *last == 'o');
}

std::string_view macron_of(char c) {
  switch (c) {
    case 'a': return "ā";
    case 'e': return "ē";
    case 'i': return "ī";
    case 'o': return "ō";
    case 'u': return "ū";
    default: return {};
  }
}

// Mode 2: the word's last character, when it is `letter`, becomes its macron.
void lengthen_with_macron(std::string& word, char letter) {
  // After one macron the last byte belongs to a multi-byte character and no longer equals the
  // letter, so a second long mark changes nothing.
  if (!word.empty() && word.back() == letter) {
    word.pop_back();
    word += macron_of(letter);
  }
}

// The tokens of a kana text read by `read`; none for a text that is not
// kana, has no reading or reads as nothing.
template <class Read>
std::optional<std::string> read_kana(std::string_view text, Read read) {
  if (!is_kana_text(text)) return std::nullopt;
  auto tokens = parse_kana(text);
  // A text of only ん, っ or ー passes the check above but yields no tokens, so it has no reading.
  if (!tokens) return std::nullopt;
  std::string out = read(*tokens);
  if (out.empty()) return std::nullopt;
  return out;
}

// Appends `v` unless it is empty, the default reading or listed already.
void push_variant(std::vector<std::string>& out, std::string v, const std::string& reading) {
  if (v.empty() || v == reading) return;
  // Options that do not touch a text give the same string again: all 24 combinations read ゆき as
  // 유키, which leaves its list empty.
  if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(std::move(v));
}

}  // namespace

bool is_kana_text(std::string_view text) {
  const std::u32string chars = text::decode_utf8(text);
  bool any = false;
  for (char32_t c : chars) {
    if (is_kana(c)) {
      any = true;
    } else if (!is_separator(c)) {
      return false;
    }
  }
  return any;
}

std::string to_hiragana(std::string_view text) {
  return text::to_utf8(hiragana_of(text::decode_utf8(text)));
}

std::string to_katakana(std::string_view text) {
  std::u32string chars = text::decode_utf8(text);
  for (char32_t& c : chars) {
    if (c >= 0x3041 && c <= 0x3096) c += 0x60;
  }
  return text::to_utf8(chars);
}

std::optional<std::vector<KanaToken>> parse_kana(std::string_view text) {
  // hiragana_of returns a string of its own, so chars does not depend on the decoded temporary,
  // which dies at the end of this statement.
  const std::u32string chars =
      hiragana_of(text::trim_white_space(std::u32string_view(text::decode_utf8(text))));
  std::vector<KanaToken> tokens;
  bool any_kana = false;
  for (size_t i = 0; i < chars.size();) {
    const char32_t c = chars[i];
    KanaToken token;
    if (is_separator(c)) {
      token.kind = KanaToken::Kind::Separator;
    } else if (c == U'っ') {
      token.kind = KanaToken::Kind::Sokuon;
    } else if (c == U'ん') {
      token.kind = KanaToken::Kind::MoraicN;
    } else if (c == U'ー') {
      token.kind = KanaToken::Kind::LongMark;
    } else {
      // Two kana are tried first, or きゃ would read as き and や. The extra step of i below accounts
      // for the second kana.
      const KanaReading* r =
          i + 1 < chars.size() ? find_reading(std::u32string_view(chars).substr(i, 2)) : nullptr;
      if (r != nullptr) {
        ++i;
      } else {
        r = find_reading(std::u32string_view(chars).substr(i, 1));
      }
      if (r == nullptr) return std::nullopt;
      // The pointer leads into the static table, so tokens stay valid after this call.
      token.reading = r;
      any_kana = true;
    }
    tokens.push_back(token);
    ++i;
  }
  if (!any_kana) return std::nullopt;
  return tokens;
}

std::string kana_to_hangul_text(const std::vector<KanaToken>& tokens,
                                const HangulOptions& options) {
  std::u32string out;
  bool word_start = true;
  std::optional<char> last_vowel;
  for (const auto& token : tokens) {
    switch (token.kind) {
      case KanaToken::Kind::Separator:
        out += U' ';
        word_start = true;
        last_vowel.reset();
        break;
      case KanaToken::Kind::MoraicN:
        // Adding 4 to an open syllable closes it with ㄴ: 시 becomes 신. At the start, after a space
        // or after a closed syllable there is nothing to close, and ん stands as 응.
        if (!out.empty() && is_open_syllable(out.back())) {
          out.back() += kFinalN;
        } else {
          out += U'응';
        }
        word_start = false;
        // Without this, the お of こんお would count as lengthening the earlier o and vanish.
        last_vowel.reset();
        break;
      case KanaToken::Kind::Sokuon:
        // さっぽろ gives 사포로 by default and 삿포로 with the option. The mark leaves word_start and
        // last_vowel as they were.
        if (options.sokuon_siot && !out.empty() && is_open_syllable(out.back())) {
          out.back() += kFinalSiot;
        }
        break;
      case KanaToken::Kind::LongMark:
        // The mark is written as the bare vowel: ゆーき becomes 유우키 when long vowels are kept and 유키
        // when not. With no vowel before it, it adds nothing.
        if (options.keep_long && last_vowel && hangul_vowel(*last_vowel) != 0) {
          out += hangul_vowel(*last_vowel);
        }
        break;
      case KanaToken::Kind::Kana: {
        const KanaReading& r = *token.reading;
        // A dropped vowel leaves last_vowel unchanged, so further ones right after it are dropped
        // as well.
        if (!options.keep_long && !word_start && lengthens(r, last_vowel)) break;
        char32_t syllable = r.hangul;
        if (r.romaji == "tsu") {
          // The option replaces the table's syllable and takes つ out of the word-initial change
          // below, so a leading つ is 츠 by default, not 즈.
          syllable = options.tsu;
        } else if (options.word_initial_plain && word_start) {
          syllable = plain_initial(syllable);
        }
        out += syllable;
        word_start = false;
        last_vowel = r.romaji.back();
        break;
      }
    }
  }
  return text::to_utf8(text::collapse_white_space(out));
}

std::optional<std::string> kana_to_hangul(std::string_view text) {
  return read_kana(text, [](const std::vector<KanaToken>& tokens) {
    return kana_to_hangul_text(tokens, HangulOptions{});
  });
}

std::vector<std::string> hangul_variants(std::string_view text) {
  std::vector<std::string> out;
  const auto reading = kana_to_hangul(text);
  if (!reading) return out;
  // The reading above exists only if the text parsed, so tokens holds a value.
  const auto tokens = parse_kana(text);
  // Three two-way switches and three choices for つ make 24 combinations, one of them the default.
  // The loop order fixes the list order: コウタ, 고타 by default, gives 코타, 코우타, 고우타.
  for (bool plain : {false, true}) {
    for (bool keep_long : {false, true}) {
      for (bool siot : {true, false}) {
        for (char32_t tsu : {U'츠', U'쓰', U'쯔'}) {
          push_variant(out,
                       kana_to_hangul_text(*tokens, HangulOptions{plain, keep_long, siot, tsu}),
                       *reading);
        }
      }
    }
  }
  return out;
}

std::string kana_to_romaji_text(const std::vector<KanaToken>& tokens, int mode) {
  std::vector<std::string> words;
  std::string word;
  std::optional<char> last;
  bool double_next = false;
  auto finish = [&] {
    words.push_back(std::move(word));
    // A moved-from string has unspecified content, so it is cleared before the next word builds on
    // it.
    word.clear();
  };
  auto lengthen = [&](char letter) {
    if (mode == 1) word += letter;
    if (mode == 2) lengthen_with_macron(word, letter);
  };
  for (const auto& token : tokens) {
    switch (token.kind) {
      case KanaToken::Kind::Separator:
        finish();
        last.reset();
        double_next = false;
        break;
      case KanaToken::Kind::MoraicN:
        word += 'n';
        last.reset();
        break;
      case KanaToken::Kind::Sokuon: double_next = true; break;
      case KanaToken::Kind::LongMark:
        if (last) lengthen(*last);
        break;
      case KanaToken::Kind::Kana: {
        const KanaReading& r = *token.reading;
        // The u of コウタ follows an o: mode 0 drops it for Kota, mode 1 appends it for Kouta, mode 2
        // turns the o into ō for Kōta.
        if (!word.empty() && lengthens(r, last)) {
          if (mode == 1) word += r.romaji;
          if (mode == 2) lengthen_with_macron(word, *last);
          break;
        }
        if (double_next) {
          const char first = r.romaji.front();
          // っ doubles the next consonant, as in Sapporo for さっぽろ, but adds t before ch, as in
          // Matcha for まっちゃ. Before a vowel it adds nothing.
          if (first == 'c') {
            word += 't';
          } else if (!is_vowel(first)) {
            word += first;
          }
        }
        word += r.romaji;
        last = r.romaji.back();
        double_next = false;
        break;
      }
    }
  }
  finish();
  std::string out;
  for (auto& w : words) {
    // Adjacent separators produce empty words, which would otherwise add stray spaces.
    if (w.empty()) continue;
    if (w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

std::optional<std::string> kana_to_romaji(std::string_view text) {
  return read_kana(
      text, [](const std::vector<KanaToken>& tokens) { return kana_to_romaji_text(tokens, 0); });
}

std::vector<std::string> romaji_variants(std::string_view text) {
  std::vector<std::string> out;
  const auto reading = kana_to_romaji(text);
  if (!reading) return out;
  const auto tokens = parse_kana(text);
  // For a text without long vowels both modes match the default and the list is empty.
  for (int mode : {1, 2}) {
    push_variant(out, kana_to_romaji_text(*tokens, mode), *reading);
  }
  return out;
}

}  // namespace corvale::translation
