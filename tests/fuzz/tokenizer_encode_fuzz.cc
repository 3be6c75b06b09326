// libFuzzer target for the tokenizer's encode on any text: the first byte
// picks one of the three generated definitions (tests/semantic/tokenizer),
// the rest is the text, read as UTF-8 with each ill-formed part replaced.
// Encoding never crashes; with the text encoder's set-up every encoding has
// exactly 64 ids; the raw bytes, when not UTF-8, are refused. Run by
// scripts/fuzz.sh; the test suite replays corpus/tokenizer_encode
// (fuzz_replay_tokenizer_encode).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "semantic/tokenizer/fixture_tokenizers.h"
#include "semantic/tokenizer/tokenizer.h"

namespace {

using corvale::semantic::tokenizer::Tokenizer;

std::vector<Tokenizer> make_all() {
  namespace fx = corvale::semantic::tokenizer::testing;
  std::vector<Tokenizer> all;
  for (auto make : {fx::siglip_style_bpe, fx::unigram_bytes, fx::byte_level_bpe}) {
    auto t = Tokenizer::from_json(make());
    if (!t) std::abort();
    corvale::semantic::tokenizer::configure_for_text_encoder(*t);
    all.push_back(std::move(t).value());
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<Tokenizer> tokenizers = make_all();
  if (size < 1) return 0;
  const Tokenizer& tok = tokenizers[data[0] % tokenizers.size()];
  const std::string raw(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = corvale::utf8_lossy(raw);
  for (bool special : {true, false}) {
    auto ids = tok.encode(text, special);
    if (!ids) std::abort();  // the fixtures' regexes stay far below the limit
    if (ids->size() != 64) std::abort();
  }
  if (!corvale::is_well_formed_utf8(raw) && tok.encode(raw, true)) std::abort();
  return 0;
}
