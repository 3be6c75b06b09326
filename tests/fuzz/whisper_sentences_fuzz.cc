// libFuzzer target for the sentence cuts of a Whisper segment: random token
// bytes and end times (and a random segment span) always give at least one
// piece, pieces that follow each other in time, cuts strictly inside the
// span, text that is UTF-8, and all token bytes accounted for. The hint rules
// run on the same bytes (pieces are UTF-8, a prompt fits 1,024 bytes). Run by
// scripts/fuzz.sh; the test suite replays corpus/whisper_sentences
// (fuzz_replay_whisper_sentences).
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "audio/whisper/whisper_text.h"
#include "base/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::audio;
  if (size < 4) return 0;
  const uint64_t seg_start = static_cast<uint64_t>(data[0]) * 40;
  const uint64_t seg_end = static_cast<uint64_t>(data[1]) * 120;
  // Each token: a length byte (0..7), a time byte, then that many bytes.
  std::vector<TokenPiece> tokens;
  std::string joined;
  for (size_t i = 2; i + 2 <= size;) {
    const size_t n = data[i] % 8;
    const uint64_t end_ms = static_cast<uint64_t>(data[i + 1]) * 120;
    i += 2;
    const size_t take = n < size - i ? n : size - i;
    tokens.push_back({std::string(reinterpret_cast<const char*>(data + i), take), end_ms});
    joined += tokens.back().bytes;
    i += take;
  }
  const std::vector<SentencePiece> pieces = split_segment_sentences(seg_start, seg_end, tokens);
  if (pieces.empty() || pieces.front().start_ms != seg_start) std::abort();
  if (pieces.back().end_ms != seg_end) std::abort();
  std::string rejoined;
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (!corvale::is_well_formed_utf8(pieces[k].text)) std::abort();
    if (k + 1 < pieces.size()) {
      if (pieces[k].end_ms != pieces[k + 1].start_ms) std::abort();
      if (pieces[k].end_ms <= pieces[k].start_ms || pieces[k].end_ms >= seg_end) std::abort();
    }
    rejoined += pieces[k].text;
  }
  // Cuts fall only where the text so far is whole UTF-8.
  if (rejoined != corvale::utf8_lossy(joined)) std::abort();

  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> hint = hint_pieces(text);
  for (const std::string& piece : hint) {
    if (piece.empty() || !corvale::is_well_formed_utf8(piece)) std::abort();
  }
  (void)is_hint_echo(joined, hint);
  const auto prompt = build_initial_prompt(std::nullopt, text);
  if (prompt && prompt->size() > kMaxInitialPromptBytes) std::abort();
  return 0;
}
