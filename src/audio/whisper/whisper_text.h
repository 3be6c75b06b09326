// The text rules around a Whisper run: the initial prompt, the hint pieces,
// sentence cuts at token boundaries, and the test that drops a recognised
// piece made only of the work's names. Engine output is untrusted: every
// function takes any bytes and never reads past them.
//
// Characters are Unicode scalar values of text decoded with U+FFFD in place
// of ill-formed bytes; white space is Unicode White_Space.
#pragma once  // Map: docs/architecture.md#audio

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::audio {

inline constexpr size_t kMaxInitialPromptBytes = 1024;

// The prompt of a run from the configured prompt and the hint. The hint
// loses its control characters (U+0000..U+001F, U+007F..U+009F) and its
// white space at both ends; then:
//   no prompt, no hint (or an empty one)  none
//   prompt, no hint                       the prompt
//   prompt + hint within 1024 bytes       the prompt followed by the hint
//   prompt + hint over 1024 bytes         the prompt
//   no prompt, hint within 1024 bytes     the hint
//   no prompt, hint over 1024 bytes       none
std::optional<std::string> build_initial_prompt(const std::optional<std::string>& prompt,
                                                const std::optional<std::string>& hint);

// The hint split at "、" and "。", each piece trimmed; pieces of 1 to 16
// characters, in order.
std::vector<std::string> hint_pieces(const std::optional<std::string>& hint);

// One timed piece of a segment; times in milliseconds from the chunk start.
struct SentencePiece {
  uint64_t start_ms = 0;
  uint64_t end_ms = 0;
  std::string text;
  friend bool operator==(const SentencePiece&, const SentencePiece&) = default;
};

// The raw bytes of one text token and its end time.
struct TokenPiece {
  std::string bytes;
  uint64_t end_ms = 0;
};

// A segment cut into sentences after tokens whose text, joined so far, is
// whole UTF-8 ending (trailing white space aside) in "。", "！", "？", "!",
// "?" or "♪" -- never after the last token, only when the piece so far and
// the rest (the later tokens' text) each hold at least 4 characters once
// trimmed, and only at a time strictly inside the remaining span (the
// token's end clamped to it). The pieces cover the span: the first starts at
// `seg_start`, each starts where the one before it ends, and the last runs
// to `seg_end`; one piece at least comes back.
std::vector<SentencePiece> split_segment_sentences(uint64_t seg_start, uint64_t seg_end,
                                                   const std::vector<TokenPiece>& tokens);

// The words of a text between the separators "、", "。", "・", "！", "？",
// "!", ",", ".", "?", "…" and white space; empty words skipped.
std::vector<std::string> split_sentence_punctuation(std::string_view text);

// Whether every word of `text` is one of the hint pieces (false without
// words or without pieces).
bool is_hint_echo(std::string_view text, const std::vector<std::string>& pieces);

}  // namespace corvale::audio
