#include "audio/whisper/whisper_text.h"

#include <algorithm>
#include <cstdint>

#include "base/utf8.h"
#include "text/unicode.h"

namespace corvale::audio {

namespace {

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Characters of the text trimmed at both ends.
int64_t trimmed_chars(std::string_view utf8) {
  return static_cast<int64_t>(text::count_scalars(text::trim_white_space(utf8)));
}

bool ends_sentence(std::u32string_view chars) {
  chars = text::trim_white_space(chars);
  if (chars.empty()) return false;
  switch (chars.back()) {
    case U'\u3002':
    case U'\uFF01':
    case U'\uFF1F':
    case U'!':
    case U'?':
    case U'\u266A': return true;
    default: return false;
  }
}

bool is_word_separator(char32_t c) {
  switch (c) {
    case U'\u3001':
    case U'\u3002':
    case U'\u30FB':
    case U'\uFF01':
    case U'\uFF1F':
    case U'!':
    case U',':
    case U'.':
    case U'?':
    case U'\u2026': return true;
    default: return text::is_white_space(c);
  }
}

}  // namespace

std::optional<std::string> build_initial_prompt(const std::optional<std::string>& prompt,
                                                const std::optional<std::string>& hint) {
  std::u32string cleaned;
  if (hint) {
    for (char32_t c : text::decode_utf8(*hint)) {
      if (!is_control(c)) cleaned.push_back(c);
    }
  }
  const std::string h = text::to_utf8(text::trim_white_space(cleaned));
  if (h.empty()) return prompt;
  if (prompt) {
    if (prompt->size() + h.size() <= kMaxInitialPromptBytes) return *prompt + h;
    return prompt;
  }
  if (h.size() <= kMaxInitialPromptBytes) return h;
  return std::nullopt;
}

std::vector<std::string> hint_pieces(const std::optional<std::string>& hint) {
  std::vector<std::string> pieces;
  if (!hint) return pieces;
  const std::u32string chars = text::decode_utf8(*hint);
  size_t start = 0;
  for (size_t i = 0; i <= chars.size(); ++i) {
    if (i < chars.size() && chars[i] != U'\u3001' && chars[i] != U'\u3002') continue;
    const std::u32string_view piece =
        text::trim_white_space(std::u32string_view(chars).substr(start, i - start));
    if (!piece.empty() && piece.size() <= 16) pieces.push_back(text::to_utf8(piece));
    start = i + 1;
  }
  return pieces;
}

std::vector<SentencePiece> split_segment_sentences(uint64_t seg_start, uint64_t seg_end,
                                                   const std::vector<TokenPiece>& tokens) {
  std::string joined;
  for (const TokenPiece& t : tokens) joined += t.bytes;

  std::vector<SentencePiece> pieces;
  std::string buffer;
  uint64_t piece_start = seg_start;
  size_t consumed = 0;  // bytes of `joined` up to and including the current token
  for (size_t k = 1; k <= tokens.size(); ++k) {
    const TokenPiece& token = tokens[k - 1];
    buffer += token.bytes;
    consumed += token.bytes.size();
    if (k == tokens.size() || !is_well_formed_utf8(buffer)) continue;
    if (!ends_sentence(text::decode_utf8(buffer))) continue;
    if (trimmed_chars(buffer) < 4) continue;
    // The rest is counted on its own: white space between two sentences
    // belongs to neither, and a rest of empty tokens holds nothing. Every
    // earlier cut ended on whole UTF-8, so the rest starts on a character.
    if (trimmed_chars(utf8_lossy(std::string_view(joined).substr(consumed))) < 4) continue;
    if (piece_start > seg_end) continue;
    const uint64_t cut = std::clamp(token.end_ms, piece_start, seg_end);
    if (cut <= piece_start || cut >= seg_end) continue;
    pieces.push_back({piece_start, cut, buffer});
    buffer.clear();
    piece_start = cut;
  }
  // A cut leaves at least 4 characters behind it, so the buffer holds the
  // last piece's text; the last piece always runs to the segment's end.
  if (!buffer.empty() || pieces.empty()) {
    pieces.push_back({piece_start, seg_end, utf8_lossy(buffer)});
  } else {
    pieces.back().end_ms = seg_end;
  }
  return pieces;
}

std::vector<std::string> split_sentence_punctuation(std::string_view utf8) {
  std::vector<std::string> words;
  std::u32string word;
  for (char32_t c : text::decode_utf8(utf8)) {
    if (!is_word_separator(c)) {
      word.push_back(c);
    } else if (!word.empty()) {
      words.push_back(text::to_utf8(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(text::to_utf8(word));
  return words;
}

bool is_hint_echo(std::string_view utf8, const std::vector<std::string>& pieces) {
  const std::vector<std::string> words = split_sentence_punctuation(utf8);
  if (words.empty() || pieces.empty()) return false;
  return std::all_of(words.begin(), words.end(), [&](const std::string& w) {
    return std::find(pieces.begin(), pieces.end(), w) != pieces.end();
  });
}

}  // namespace corvale::audio
