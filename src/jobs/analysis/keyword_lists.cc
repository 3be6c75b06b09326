/*
 * Keeps two fixed word tables and answers whether a token is exactly one of their entries. The
 * span accessors hand out the tables as written, while each predicate searches its own sorted
 * copy, built on its first call and kept from then on. Comparison is by UTF-8 bytes, so callers
 * pass text that is already normalised and lower-cased: "the" is found, "The" is not.
 */
#include "jobs/analysis/keyword_lists.h"

#include <algorithm>
#include <array>

namespace corvale::jobs {

namespace {

// clang-format off
constexpr std::string_view kStopWords[] = {
    "これ", "それ", "あれ", "この", "その", "ある", "いる", "です", "ます", "でした", "ました", "ください", "ため", "よう", "こと",
    "もの", "ところ", "そして", "でも", "から", "まで", "ので", "けど", "ない", "する", "した", "して", "なる", "なら", "また",
    "私", "僕", "俺", "君", "貴方", "貴女", "彼", "彼女", "自分", "誰", "何", "何か", "何も", "今", "今日", "明日", "昨日",
    "今回", "今度", "本当", "本当に", "大丈夫", "一緒", "一番", "全部", "少し", "沢山", "結構", "一体", "一応", "多分", "絶対",
    "勿論", "是非", "思う", "思っ", "思い", "言う", "言っ", "言い", "言え", "見る", "見て", "見え", "聞く", "聞い", "聞こえ",
    "行く", "行っ", "行き", "来る", "来て", "来た", "出来", "出来る", "分かる", "分かっ", "分かり", "知っ", "知ら", "知る", "居る",
    "有る", "無い", "成る", "為る", "為", "様", "方", "時", "事", "物", "所", "中", "上", "下", "前", "後", "内", "外",
    "方が", "感じ", "気", "訳", "筈", "儘", "位", "程", "達", "等", "的", "風", "目", "回", "度", "the", "and",
    "for", "with", "that", "this", "you", "are", "was", "have", "not", "but", "just", "like",
    "yeah", "okay", "yes",
};

constexpr std::string_view kParticles[] = {
    "は", "が", "を", "に", "で", "と", "も", "へ", "の", "や", "か", "ね", "よ", "な", "から", "まで", "より", "だ",
    "です", "ます", "でし", "まし", "だっ", "じゃ", "って", "とか", "など", "なら", "ば", "けど", "けれど", "し", "て", "た",
    "たい", "たら", "だろ", "でしょ", "ん", "ので", "のに", "よね", "かな", "かしら", "ぞ", "ぜ", "さ", "わ", "っ", "ちゃ",
    "しか", "だけ", "ばかり", "ほど", "くらい", "ぐらい", "こそ", "でも", "ても", "たり", "ながら", "つつ", "ください", "なさい",
    "ですね", "だね", "だよ", "かも", "ってば", "とも", "なんて", "なんか", "みたい", "らしい", "っぽい", "じゃない", "じゃなく", "ある",
    "ない", "いる", "する", "した", "して", "される", "された", "できる", "できた", "的",
};
// clang-format on

template <size_t N>
std::array<std::string_view, N> sorted(const std::string_view (&words)[N]) {
  // Only views are copied; they point at string literals, which live as long as the program, so
  // the array can be kept in a static.
  std::array<std::string_view, N> out;
  std::copy(std::begin(words), std::end(words), out.begin());
  std::sort(out.begin(), out.end());
  return out;
}

template <size_t N>
bool contains(const std::array<std::string_view, N>& lookup, std::string_view token) {
  // Needs the same byte order that sorted() produced; on an unsorted array the search could miss
  // words that are present.
  return std::binary_search(lookup.begin(), lookup.end(), token);
}

}  // namespace

std::span<const std::string_view> keyword_stop_words() { return kStopWords; }
bool is_keyword_stop_word(std::string_view token) {
  // Initialised once, even when several threads make the first call together; later calls only
  // read it.
  static const auto lookup = sorted(kStopWords);
  return contains(lookup, token);
}

std::span<const std::string_view> keyword_particles() { return kParticles; }
bool is_keyword_particle(std::string_view token) {
  static const auto lookup = sorted(kParticles);
  return contains(lookup, token);
}

}  // namespace corvale::jobs
