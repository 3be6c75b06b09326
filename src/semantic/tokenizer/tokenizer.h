// Tokenizer: the text encoder's tokenizer, read from a JSON tokenizer
// definition file (tokenizer.json) of a model pack.
//
// The definition's parts run in this order on one text:
//   added tokens  split out of the raw text (those not `normalized`), then out
//                 of each normalized piece (the `normalized` ones); each keeps
//                 its id; `single_word` only matches outside a word, `lstrip` /
//                 `rstrip` take the white space on their left / right along;
//   normalizer    Replace (String or Regex), Prepend, Lowercase, Strip, NFC,
//                 NFKC, Sequence;
//   pre-tokenizer Metaspace, Split (String or Regex, the five behaviours,
//                 invert), ByteLevel, Whitespace, WhitespaceSplit, Sequence;
//   model         BPE (merges as "a b" or [a, b], byte_fallback, fuse_unk,
//                 unk_token, continuing_subword_prefix, end_of_word_suffix,
//                 ignore_merges) or Unigram (best-score segmentation,
//                 byte_fallback, unknown runs fused);
//   post-processor TemplateProcessing, its single-sequence template;
//   truncation    the sequence's own ids cut to max_length minus the special
//                 ids the template adds;
//   padding       pad ids appended (or prepended) up to a fixed length.
// Any other component type fails the load with
// "unsupported tokenizer component: " + its type. A definition is outside
// input: the file is refused above kMaxFileBytes before parsing, every id is
// checked against kMaxId, and regexes run under a retry limit (regex.h).
//
//   auto tok = TRY(Tokenizer::from_file(path));
//   tok.set_truncation(Truncation{});   // 64, longest first, right, stride 0
//   tok.set_padding(Padding{});         // fixed 64, right, id 0, "<pad>"
//   std::vector<uint32_t> ids = TRY(tok.encode(text, true));
//
// A loaded tokenizer is immutable apart from the two settings; encode may
// run on several threads at once.
#pragma once  // Map: docs/architecture.md#semantic

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvale::semantic::tokenizer {

inline constexpr size_t kMaxFileBytes = size_t{64} << 20;
// Ids above this are refused when loading (vocabularies, added tokens, the
// template's special ids, pad ids).
inline constexpr uint32_t kMaxId = (uint32_t{1} << 24) - 1;

enum class Direction { Right, Left };

struct Truncation {
  size_t max_length = 64;
  size_t stride = 0;  // overflowing pieces are discarded, so it has no effect
  Direction direction = Direction::Right;
};

struct Padding {
  // Fixed length; nullopt pads a single sequence to its own length (no-op).
  std::optional<size_t> length = 64;
  Direction direction = Direction::Right;
  uint32_t pad_id = 0;
  uint32_t pad_type_id = 0;
  std::string pad_token = "<pad>";
};

struct Definition;  // the parsed components

class Tokenizer {
 public:
  // Parses a definition text. Malformed JSON fails with the reader's text
  // ("... at line L column C"), a wrong shape with a text naming the part.
  static Result<Tokenizer, std::string> from_json(std::string_view text);
  // Reads and parses a file: larger than kMaxFileBytes fails before reading
  // ("tokenizer file too large: ..."), bytes that are not UTF-8 with
  // "stream did not contain valid UTF-8", an unreadable file with the path
  // and the system's text.
  static Result<Tokenizer, std::string> from_file(const std::filesystem::path& path);

  void set_truncation(std::optional<Truncation> truncation) { truncation_ = truncation; }
  void set_padding(std::optional<Padding> padding) { padding_ = std::move(padding); }
  const std::optional<Truncation>& truncation() const { return truncation_; }
  const std::optional<Padding>& padding() const { return padding_; }

  // The ids of one sequence. Fails on text that is not UTF-8 and when a
  // regex of the definition reaches its retry limit.
  Result<std::vector<uint32_t>, std::string> encode(std::string_view text,
                                                    bool add_special_tokens) const;

  // How many ids the template adds to one sequence.
  size_t special_count_single() const;

 private:
  std::shared_ptr<const Definition> def_;
  std::optional<Truncation> truncation_;
  std::optional<Padding> padding_;
};

// The set-up of the semantic text encoder: truncation at 64 ids and fixed
// padding to 64 with id 0, replacing whatever the file said.
void configure_for_text_encoder(Tokenizer& tokenizer);

}  // namespace corvale::semantic::tokenizer
