/*
 * Cuts the decoded text into sentences, breaks overlong sentences at clause marks, joins fragments
 * that are too short to the piece before them, and lays the result end to end over the segment's
 * time span. The helpers work on code points, and the pieces go back to UTF-8 only at the end.
 * When the cut would give too few pieces or too little time for them, the input segment is
 * returned instead.
 */
#include "transcript/segment_split.h"

#include <algorithm>
#include <string>

#include "text/unicode.h"
#include "transcript/split_tables.h"

namespace corvale::transcript {
namespace {

constexpr size_t kSplitAbove = 30;  // characters; also the clause-pass limit
constexpr size_t kMinPiece = 6;
constexpr uint64_t kMinMsPerPiece = 400;

// The following character is tested before the current one, so a run of marks stays with its
// sentence: "え?!はい" gives "え?!" and "はい". Text after the last terminator becomes a sentence of its
// own.
std::vector<std::u32string> sentences_of(std::u32string_view chars) {
  std::vector<std::u32string> out;
  std::u32string cur;
  for (size_t i = 0; i < chars.size(); ++i) {
    cur.push_back(chars[i]);
    if (i + 1 < chars.size() && is_one_of(kSentenceContinuers, chars[i + 1])) continue;
    if (!is_one_of(kSentenceTerminators, chars[i])) continue;
    out.emplace_back(text::trim_white_space(cur));
    cur.clear();
  }
  std::u32string_view rest = text::trim_white_space(cur);
  if (!rest.empty()) out.emplace_back(rest);
  return out;
}

// The separator stays with the clause it ends. A long sentence without separators comes through
// whole, so a piece may exceed the limit.
void append_clauses(std::u32string_view sentence, std::vector<std::u32string>& out) {
  if (sentence.size() <= kSplitAbove) {
    out.emplace_back(sentence);
    return;
  }
  size_t from = 0;
  for (size_t i = 0; i < sentence.size(); ++i) {
    if (!is_one_of(kClauseSeparators, sentence[i])) continue;
    out.emplace_back(text::trim_white_space(sentence.substr(from, i + 1 - from)));
    from = i + 1;
  }
  std::u32string_view rest = text::trim_white_space(sentence.substr(from));
  if (!rest.empty()) out.emplace_back(rest);
}

// Short pieces join the one before, so only the first piece of the result can be shorter than
// kMinPiece.
std::vector<std::u32string> merge_short(const std::vector<std::u32string>& parts) {
  std::vector<std::u32string> out;
  for (const std::u32string& part : parts) {
    if (part.empty()) continue;
    if (part.size() < kMinPiece && !out.empty())
      out.back() += part;
    else
      out.push_back(part);
  }
  return out;
}

}  // namespace

std::vector<records::TranscriptSegment> audio_split_items(
    const records::TranscriptSegment& segment) {
  const std::u32string chars = text::decode_utf8(segment.text);
  // Testing the times here keeps the unsigned subtraction below from wrapping.
  if (chars.size() <= kSplitAbove || segment.start_ms >= segment.end_ms) return {segment};

  std::vector<std::u32string> parts;
  for (const std::u32string& sentence : sentences_of(chars)) append_clauses(sentence, parts);
  const std::vector<std::u32string> pieces = merge_short(parts);
  const uint64_t n = pieces.size();
  const uint64_t duration = segment.end_ms - segment.start_ms;
  // Integer division: 1199 ms over 3 pieces gives 399, so the segment stays whole.
  if (n < 2 || duration / n < kMinMsPerPiece) return {segment};

  uint64_t total_weight = 0;
  for (const std::u32string& p : pieces) total_weight += std::max<uint64_t>(1, p.size());
  std::vector<records::TranscriptSegment> out;
  out.reserve(pieces.size());
  uint64_t cur = segment.start_ms;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const uint64_t weight = std::max<uint64_t>(1, pieces[i].size());
    // The last piece takes the segment's own end and with it the rounding: 12 and 24 characters
    // over 3601 ms get 1200 and 2401 ms.
    uint64_t end = segment.end_ms;
    if (i + 1 < pieces.size()) {
      // The product may not fit 64 bits for a span of extreme length.
      const unsigned __int128 share =
          static_cast<unsigned __int128>(weight) * duration / total_weight;
      end = cur + static_cast<uint64_t>(share);
      if (end < cur + 1) end = cur + 1;
    }
    // Pieces never run backwards: when the 1 ms floors have used up the
    // span, the segment stays whole.
    if (end <= cur) return {segment};
    records::TranscriptSegment piece;
    piece.start_ms = cur;
    piece.end_ms = end;
    piece.text = text::to_utf8(pieces[i]);
    piece.confidence_bp = segment.confidence_bp;
    out.push_back(std::move(piece));
    cur = end;
  }
  return out;
}

}  // namespace corvale::transcript
