// Tokenizer definition texts for the tokenizer tests, the fuzz target and
// the benchmark, each generated here from a small corpus (vocabulary,
// scores and merges learnt from it), so that no model pack is needed:
//   siglip_style_bpe   Replace + Metaspace front end, byte-fallback BPE with
//                      [a, b] merges, <s> ... </s> template, added tokens
//                      (special ones, an lstrip one, a normalized one);
//   unigram_bytes      NFKC + Lowercase + Strip + Prepend + Replace, a
//                      Unigram with byte fallback, ... </s> template;
//   byte_level_bpe     NFC, a Split regex then ByteLevel, BPE with "a b"
//                      merges and ignore_merges, <|start|> ... <|end|>.
// Characters of kHeldOut never enter the BPE vocabularies, so those texts
// take the byte fallback.
#pragma once

#include <string>
#include <vector>

namespace corvale::semantic::tokenizer::testing {

// The texts of the comparison tables: Japanese, Korean, emoji, mixed case,
// blanks at the ends, combining marks, added tokens, one of 300 characters.
const std::vector<std::string>& sample_texts();

std::string siglip_style_bpe();
std::string unigram_bytes();
std::string byte_level_bpe();

}  // namespace corvale::semantic::tokenizer::testing
