/*
 * Finds credit candidates in folder names, file names, readmes and OCR text. One line of text is
 * normalised, searched for labels, and the names after each label become candidates with an
 * excerpt and a confidence. A readme is first cut into lines; each goes through that same line
 * reader, while a heading or a label standing alone opens a window of following lines in which
 * unknown labels may stand for characters and their values for voice actors. The guess of a circle
 * from a folder's leading bracket is separate and yields a name, not a candidate.
 */
#include "organize/credits/credit_lines.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "catalog/cv_label.h"
#include "organize/evidence/marks.h"
#include "organize/evidence/names.h"
#include "text/unicode.h"

namespace corvale::organize {
namespace {

constexpr size_t kExcerptLimit = 80;

// Limits of the readme reader.
constexpr size_t kMaxLines = 600;
// Longer lines are not read for credits, but they still use up a line of an open window.
constexpr size_t kMaxLineChars = 300;
// Counts all lines after the label, including blank and decorative ones.
constexpr size_t kBlockLookahead = 24;
constexpr size_t kBlockMaxValues = 12;
constexpr size_t kValueLineMaxChars = 40;
constexpr size_t kHeadingMaxChars = 12;
constexpr int kWindowLines = 12;
constexpr size_t kBlockMaxBlankLines = 2;

constexpr uint32_t kGenericLineConfidence = 9000;
constexpr size_t kMaxNamesAfterLabel = 8;
constexpr size_t kMaxNamesAfterGenericLabel = 4;

// Characters that open a list item; a value list ends at a line starting
// with one of them.
constexpr std::u32string_view kListDecorations = U"■□●○◆◇▼▽★☆※【[<#";
// Characters a decoration-only text may hold besides white space.
constexpr std::u32string_view kDecorationChars = U"-ー=~〜・*■□◆◇●○★☆:_";

constexpr std::array<std::string_view, 8> kProseMarkers = {
    "です", "ます", "ください", "下さい", "でした", "して", "という", "について"};
// ASCII forms are enough: the lines tested were put through NFKC, which turns the full-width marks
// into these.
constexpr std::string_view kProseChars = "!?";
constexpr std::array<std::string_view, 4> kProseBrackets = {"「", "」", "『", "』"};

// The words a leading bracket of a folder name may hold without naming a
// circle, compared with the whole lower-cased content.
constexpr std::array<std::string_view, 29> kNonCircleWords = {
    "同人音声", "同人",     "音声", "音声作品", "asmr",   "ボイス",   "r18",    "r-18",
    "18禁",     "全年齢",   "ハイレゾ", "binaural", "ku100",  "新作",     "体験版", "english",
    "eng",      "en",       "中文", "中文字幕", "한국어", "한글",     "韓国語", "同人誌",
    "cg",       "動画",     "mp3",  "wav",      "flac"};

// A generic label holding one of these (lower-cased) names a role, a
// property of the work or a contact, not a character.
constexpr std::array<std::string_view, 99> kGenericLabelStopWords = {
    "イラスト",   "絵",         "原画",       "デザイン",     "ロゴ",       "シナリオ",
    "脚本",       "台本",       "原作",       "企画",         "監修",       "編集",
    "収録",       "録音",       "整音",       "ミックス",     "マスタリング", "音響",
    "音楽",       "作曲",       "作詞",       "効果音",       "サウンド",   "制作",
    "製作",       "販売",       "発行",       "発売",         "配信",       "協力",
    "スペシャル", "サンクス",   "演出",       "ディレクション", "ディレクター", "プロデュース",
    "翻訳",       "動画",       "映像",       "表紙",         "サムネ",     "題字",
    "タイトル",   "作品",       "サークル",   "スタッフ",     "クレジット", "声",
    "出演",       "キャスト",   "ボイス",     "価格",         "容量",       "形式",
    "時間",       "サイズ",     "トラック",   "ジャンル",     "備考",       "注意",
    "内容",       "対応",       "推奨",       "環境",         "連絡",       "問い合わせ",
    "所属",       "事務所",     "公式",       "ホームページ", "サイト",     "ブログ",
    "ツイッター", "メール",     "担当",       "主催",         "作者",       "歌",
    "詞",         "曲",         "演奏",       "版",           "テキスト",   "文章",
    "執筆",       "ノイズ",     "除去",       "調整",         "素材",       "絵師",
    "原案",       "構成",       "監督",       "일러스트",     "시나리오",   "성우",
    "제작",       "편집",       "번역"};

// OCR text has no case of its own and gets the default 7000.
uint32_t label_confidence(EvidenceSource source) {
  switch (source) {
    case EvidenceSource::readme:
      return 9500;
    case EvidenceSource::folder:
      return 9000;
    case EvidenceSource::file:
      return 8000;
    default:
      return 7000;
  }
}

std::string_view slice(std::string_view s, MatchSpan m) { return s.substr(m.begin, m.end - m.begin); }

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// One marker anywhere in the line is enough, even in the middle of a word.
bool is_prose(std::string_view line) {
  for (std::string_view m : kProseMarkers)
    if (contains(line, m)) return true;
  if (line.find_first_of(kProseChars) != std::string_view::npos) return true;
  for (std::string_view b : kProseBrackets)
    if (contains(line, b)) return true;
  return false;
}

bool any_voice_actor(const std::vector<EvidenceCandidate>& list) {
  return std::any_of(list.begin(), list.end(),
                     [](const EvidenceCandidate& c) { return c.field == EvidenceField::voice_actor; });
}

EvidenceCandidate make_candidate(std::string name, std::string detail, uint32_t confidence,
                                 EvidenceSource source, EvidenceField field) {
  EvidenceCandidate c;
  // The key must be made before the next line moves the name away.
  c.value_key = fold_name_key(name);
  c.value = std::move(name);
  c.detail = std::move(detail);
  c.confidence_bp = confidence;
  c.source = source;
  c.field = field;
  return c;
}

// One line of a readme: its normalised, trimmed form and whether the raw
// line was empty or white space only.
struct ReadmeLine {
  std::string text;
  size_t chars = 0;
  bool blank = false;
};

std::vector<ReadmeLine> readme_lines(std::string_view text) {
  std::vector<ReadmeLine> lines;
  size_t pos = 0;
  // With <=, a text ending in a newline gives one more, blank line, and an empty text gives a
  // single blank line. For "a\nb" the positions are 0 and 2, then 4 ends the loop.
  while (lines.size() < kMaxLines && pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    ReadmeLine line;
    // Blankness is judged on the raw line. A line holding nothing but a web address can end up
    // with empty text and still not be blank, so it does not count as a gap in a label block.
    line.blank = text::trim_white_space(raw).empty();
    if (!line.blank) {
      line.text = std::string(text::trim_white_space(normalize_credit_text(raw)));
      line.chars = text::count_scalars(line.text);
    }
    lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
}

// The letters and digits of the text (Alphabetic, or general category Nd,
// Nl or No).
std::string letters_and_digits(std::string_view text) {
  std::u32string kept;
  for (char32_t c : text::decode_utf8(text))
    if (text::is_alphanumeric(c)) kept.push_back(c);
  return text::to_utf8(kept);
}

// Labels are refused when they are pure ASCII, hold a digit or contain a stop word anywhere. Since
// the match is by substring, the one-character words reach far: 歌 alone also refuses 歌姫.
bool generic_label_refused(std::string_view label) {
  if (text::is_ascii(label)) return true;
  if (std::any_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  const std::string lower = text::to_lower_full(label);
  for (std::string_view w : kGenericLabelStopWords)
    if (contains(lower, w)) return true;
  return false;
}

// The label block of label, starting with the line at first.
std::vector<EvidenceCandidate> read_label_block(std::string_view label,
                                                const std::vector<ReadmeLine>& lines, size_t first) {
  std::vector<EvidenceCandidate> found;
  const Pattern& alone = credit_pattern(CreditPattern::label_alone_line);
  size_t values = 0;
  size_t blanks = 0;
  // When the label is on the last line, first equals lines.size() and the loop does not run.
  const size_t last = std::min(lines.size(), first + kBlockLookahead);
  for (size_t i = first; i < last; ++i) {
    const ReadmeLine& line = lines[i];
    if (line.blank) {
      // After the first value any blank line ends the block. Before it, two blank lines are
      // tolerated and the third ends the block.
      if (values > 0) break;
      if (++blanks > kBlockMaxBlankLines) break;
      continue;
    }
    if (line.text.empty() || is_decoration_only(line.text)) continue;
    if (line.chars > kValueLineMaxChars) break;
    // Four bytes are enough for any first UTF-8 character. They may cut a later one, but only the
    // first is looked at. The text is not empty here, so index 0 exists.
    const char32_t head = text::decode_utf8(line.text.substr(0, 4))[0];
    if (kListDecorations.find(head) != std::u32string_view::npos || (head >= U'0' && head <= U'9'))
      break;
    // A line with its own colon or label belongs to something else, and prose is not a list of
    // names.
    if (contains(line.text, ":") || alone.is_match(line.text) || is_prose(line.text)) break;
    // The value is read as if it stood behind its label: label "CV" and line "花子" become "CV:花子".
    // The line reader then picks the field and splits the names as it does for any labelled line.
    std::string joined(label);
    joined += ':';
    joined += line.text;
    std::vector<EvidenceCandidate> taken = label_line_candidates(joined, EvidenceSource::readme);
    if (taken.empty()) break;
    append_candidates(found, taken, false);
    // Counts value lines, not names, so twelve lines can give more than twelve candidates.
    if (++values >= kBlockMaxValues) break;
  }
  return found;
}

}  // namespace

std::string normalize_credit_text(std::string_view text) {
  // NFKC has to come first, so that the patterns and the later ASCII tests meet full-width
  // letters, digits and colons in their plain form; "：" becomes ":". Each replacement then works
  // on the result of the one before.
  std::string t = text::to_nfkc(text);
  t = credit_pattern(CreditPattern::web_address).replace_all(t, " ");
  t = credit_pattern(CreditPattern::handle).replace_all(t, "${1} ");
  return credit_pattern(CreditPattern::dot_leader).replace_all(t, ":");
}

bool is_decoration_only(std::string_view text) {
  // A text with nothing left after this step counts as decoration, and so does an empty one.
  const std::string rest = credit_pattern(CreditPattern::bracket_part).replace_all(text, "");
  for (char32_t c : text::decode_utf8(rest))
    if (!text::is_white_space(c) && kDecorationChars.find(c) == std::u32string_view::npos) return false;
  return true;
}

// The names are split from everything between the end of the label and the end of the text, not
// just up to the next label. A circle label gives at most one name. All names of one match share
// an excerpt that starts at the label itself.
void names_after_label(EvidenceField field, const Pattern& label, std::string_view text,
                       EvidenceSource source, std::vector<EvidenceCandidate>& list) {
  const size_t limit = field == EvidenceField::circle ? 1 : kMaxNamesAfterLabel;
  for (MatchSpan m : label.find_all(text)) {
    std::vector<std::string> names = split_credit_names(text.substr(m.end), limit);
    if (names.empty()) continue;
    const std::string detail = text_excerpt(text.substr(m.begin), kExcerptLimit);
    for (std::string& name : names)
      list.push_back(make_candidate(std::move(name), detail, label_confidence(source), source, field));
  }
}

std::vector<EvidenceCandidate> label_line_candidates(std::string_view text, EvidenceSource source) {
  std::vector<EvidenceCandidate> out;
  // Folder and file names: the voice-actor labels are read by the one rule
  // the automatic tagging reads them by, and the rest of the name without
  // them.
  std::string names_left;
  if (source == EvidenceSource::folder || source == EvidenceSource::file) {
    const std::vector<catalog::CvLabel> labels = catalog::find_cv_labels(text);
    for (const catalog::CvLabel& label : labels) {
      // label.begin is an offset into the text as it was passed in, so the excerpt is cut first
      // and normalised afterwards, and text may only be replaced after this loop.
      const std::string detail =
          text_excerpt(normalize_credit_text(text.substr(label.begin)), kExcerptLimit);
      size_t taken = 0;
      for (const std::string& written : label.names) {
        std::optional<std::string> name = clean_candidate_name(written);
        // The count goes up only for names that survive cleaning, so refused ones do not use up
        // the limit of eight.
        if (!name || taken++ >= kMaxNamesAfterLabel) continue;
        out.push_back(make_candidate(std::move(*name), detail, label_confidence(source), source,
                                     EvidenceField::voice_actor));
      }
    }
    names_left = catalog::without_cv_labels(text, labels);
    // text now points into names_left, which is declared outside this block so that it outlives
    // it.
    text = names_left;
  }
  std::string t = normalize_credit_text(text);
  // Turns a bracketed label into the form with a colon: if the group holds CV, the text now reads
  // " CV: ".
  t = credit_pattern(CreditPattern::bracket_label).replace_all(t, " ${1}: ");
  struct Label {
    CreditPattern pattern;
    EvidenceField field;
  };
  constexpr std::array<Label, 8> kLabels = {{
      {CreditPattern::cv_label, EvidenceField::voice_actor},
      {CreditPattern::voice_label, EvidenceField::voice_actor},
      {CreditPattern::voice_short_label, EvidenceField::voice_actor},
      {CreditPattern::role_label, EvidenceField::voice_actor},
      {CreditPattern::circle_label, EvidenceField::circle},
      {CreditPattern::illustrator_label, EvidenceField::illustrator},
      {CreditPattern::writer_label, EvidenceField::writer},
      {CreditPattern::composer_label, EvidenceField::composer},
  }};
  for (const Label& l : kLabels) names_after_label(l.field, credit_pattern(l.pattern), t, source, out);
  // A rights mark is weaker evidence for a circle than a circle label: 8500 against 9500 in a
  // readme, 6000 against 7000 in OCR text. Folder and file names are not searched for it.
  if (source == EvidenceSource::readme || source == EvidenceSource::ocr) {
    const uint32_t confidence = source == EvidenceSource::readme ? 8500 : 6000;
    for (MatchSpan m : credit_pattern(CreditPattern::rights_mark).find_all(t)) {
      std::vector<std::string> names = split_credit_names(std::string_view(t).substr(m.end), 1);
      if (names.empty()) continue;
      out.push_back(make_candidate(std::move(names[0]),
                                   text_excerpt(std::string_view(t).substr(m.begin), kExcerptLimit),
                                   confidence, source, EvidenceField::circle));
    }
  }
  return out;
}

// Genres and languages are looked up in the text as passed in, not in the normalised copy that the
// label reader makes for itself.
std::vector<EvidenceCandidate> text_candidates(std::string_view text, EvidenceSource source) {
  std::vector<EvidenceCandidate> out = label_line_candidates(text, source);
  std::vector<EvidenceCandidate> more = genre_candidates(text, source);
  append_candidates(out, more, false);
  more = language_candidates(text, source);
  append_candidates(out, more, false);
  return out;
}

std::vector<EvidenceCandidate> credit_lines_from_text(std::string_view text) {
  const std::vector<ReadmeLine> lines = readme_lines(text);
  const Pattern& alone = credit_pattern(CreditPattern::label_alone_line);
  const Pattern& heading = credit_pattern(CreditPattern::credit_heading);
  const Pattern& generic = credit_pattern(CreditPattern::generic_label_line);
  const std::array<const Pattern*, 3> line_end_labels = {&credit_pattern(CreditPattern::cv_label),
                                                         &credit_pattern(CreditPattern::voice_label),
                                                         &credit_pattern(CreditPattern::voice_short_label)};

  std::vector<EvidenceCandidate> out;
  std::vector<EvidenceCandidate> pending;  // generic lines of the current window
  int window = 0;                          // non-empty lines the window still lasts
  bool window_has_voice_actor = false;     // a labelled voice actor in the window

  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i].text;
    // Skipped lines leave the window as it is; only lines with text use it up.
    if (line.empty()) continue;
    std::vector<EvidenceCandidate> found;
    // A heading or a label block opens a window; any other line is ordinary.
    bool opens_window = false;

    if (lines[i].chars <= kMaxLineChars) {
      if (auto groups = alone.captures(line)) {
        std::string_view label = slice(line, *(*groups)[1]);
        while (!label.empty() && label.back() == '.') label.remove_suffix(1);
        // The block reader looks ahead without moving i, so its value lines come round again as
        // ordinary lines and count against the window: three of them leave nine of the twelve.
        found = read_label_block(label, lines, i + 1);
        // The window opens even when the block gave no candidate.
        opens_window = true;
      } else {
        // Here a voice label ends a line that has other text before it. Whichever pattern matched,
        // the lines below are read under the label "CV".
        for (const Pattern* p : line_end_labels) {
          auto m = p->find(line);
          if (!m) continue;
          const std::string_view rest = std::string_view(line).substr(m->end);
          if (rest.empty() || is_decoration_only(rest)) {
            found = read_label_block("CV", lines, i + 1);
            opens_window = true;
            break;
          }
        }
      }
      if (!opens_window) {
        found = label_line_candidates(line, EvidenceSource::readme);
        if (found.empty()) {
          // Brackets and ornaments are dropped before the heading test, so "【出演】" is tested as
          // "出演". The length limit applies to what is left.
          const std::string letters = letters_and_digits(line);
          if (text::count_scalars(letters) <= kHeadingMaxChars && heading.is_match(letters)) {
            opens_window = true;
          } else if (window != 0) {
            // Inside a window, a line of the form "label: value" may name a character and the
            // person voicing it. Only the value becomes a candidate; the label survives in the
            // excerpt. These wait in pending, because a later line of the window can still bring a
            // labelled voice actor.
            if (auto groups = generic.captures(line)) {
              const std::string_view label = slice(line, *(*groups)[1]);
              const std::string_view value = slice(line, *(*groups)[2]);
              if (!generic_label_refused(label)) {
                const std::string detail = text_excerpt(line, kExcerptLimit);
                for (std::string& name : split_credit_names(value, kMaxNamesAfterGenericLabel))
                  pending.push_back(make_candidate(std::move(name), detail, kGenericLineConfidence,
                                                   EvidenceSource::readme, EvidenceField::voice_actor));
              }
            }
          }
        }
      }
    }

    if (opens_window) {
      // The old window is settled with its own flag before the next line resets it for the new
      // one. In the other order its generic lines would be judged by the new block's voice actors.
      append_candidates(out, pending, window_has_voice_actor);
      window_has_voice_actor = any_voice_actor(found);
      append_candidates(out, found, false);
      window = kWindowLines;
    } else {
      // Tested before the window shrinks, so a voice actor on its last line still counts for it.
      if (window != 0 && any_voice_actor(found)) window_has_voice_actor = true;
      append_candidates(out, found, false);
      // After a heading the next twelve lines with text see the values 12 down to 1. The one that
      // sees 1 is the last, and pending is handed over there. At 0 nothing new has been added,
      // since generic lines are collected only while the window is open.
      const int before = window;
      if (window > 0) --window;
      if (before <= 1) append_candidates(out, pending, window_has_voice_actor);
    }
  }
  // The text can end inside an open window, whose generic lines would otherwise be lost.
  append_candidates(out, pending, window_has_voice_actor);
  return out;
}

std::optional<std::string> leading_bracket_circle(std::string_view folder_name) {
  std::string t = text::to_nfkc(folder_name);
  const Pattern& bracket = credit_pattern(CreditPattern::leading_bracket);
  const Pattern& cv = credit_pattern(CreditPattern::cv_label);
  const Pattern& voice = credit_pattern(CreditPattern::voice_label);
  // Tries up to five brackets in turn. "[RJ123456][花子] title" loses its first bracket as a product
  // code, and the second is tested next.
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto groups = bracket.captures(t);
    if (!groups) return std::nullopt;
    const std::string_view open = slice(t, *(*groups)[1]);
    const std::string content(text::trim_white_space(slice(t, *(*groups)[2])));
    const std::string lower = text::to_lower_full(content);
    // Eight bytes means two letters and at least six digits.
    const bool product_code =
        lower.size() >= 8 && (lower.starts_with("rj") || lower.starts_with("vj") || lower.starts_with("bj")) &&
        std::all_of(lower.begin() + 2, lower.end(), [](char c) { return c >= '0' && c <= '9'; });
    // all_of is true for an empty range, so an empty bracket is refused here too.
    const bool number_or_date = std::all_of(content.begin(), content.end(), [](char c) {
      return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/' || c == ' ';
    });
    // A genre word rules out short content only; from 13 characters on, the content may still be a
    // circle name that happens to contain one.
    const bool refused =
        (open != "[" && open != "［") || product_code || number_or_date ||
        std::find(kNonCircleWords.begin(), kNonCircleWords.end(), lower) != kNonCircleWords.end() ||
        (!genre_candidates(content, EvidenceSource::folder).empty() &&
         text::count_scalars(content) < 13) ||
        cv.is_match(content) || voice.is_match(content);
    // The first bracket not refused settles the result, even if cleaning leaves no name; later
    // brackets are not tried.
    if (!refused) return clean_candidate_name(content);
    t.erase(0, (*groups)[0]->end);
  }
  return std::nullopt;
}

}  // namespace corvale::organize
