// Product code recognition: finds store product codes (RJ, VJ and BJ
// followed by 6 to 10 digits) in file names, folder names and OCR lines,
// records every sighting as a CodeCandidate and decides whether a list of
// sightings agrees on one code. Pure functions; safe on any thread.
//
// Text is normalised to NFKC before searching, so full-width codes are
// found; codes are upper case only. OCR may read the letter O or l where a
// digit belongs: such a "lenient" sighting carries the corrected code as its
// one alternative and a confidence of at most 6000.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::catalog {

// Where a code was seen; stored and written as its lower-case name.
enum class CandidateSource { kFilename, kFolder, kOcr };

std::string_view candidate_source_name(CandidateSource source);

// Confidences of path sightings, in basis points.
inline constexpr uint32_t kFilenameConfidence = 9800;
inline constexpr uint32_t kFolderConfidence = 9600;
// Cap of a sighting read with letters for digits.
inline constexpr uint32_t kLenientConfidenceCap = 6000;

// One corner point of an OCR line.
struct QuadPoint {
  float x = 0;
  float y = 0;
  friend bool operator==(const QuadPoint&, const QuadPoint&) = default;
};
using Quad = std::array<QuadPoint, 4>;

// The parts of an OCR line that code recognition reads: its text, its four
// corner points in the order the OCR gave them, and its confidence.
struct OcrLineView {
  std::string_view text;
  Quad quad{};
  uint32_t confidence_bp = 0;
};

// One sighting of a product code.
struct CodeCandidate {
  // Position of the OCR line in the list given; absent for path sightings.
  std::optional<uint64_t> span_ordinal;
  // The whole searched text as given, before normalisation.
  std::string raw_text;
  // The matched code in the normalised text (may hold O or l when lenient).
  std::string normalized_code;
  // Empty for a strict match; else the one corrected code (O->0, then l->1).
  std::vector<std::string> alternative_codes;
  // Source label, ':' and the byte offset of the match in the normalised text.
  std::string evidence_key;
  std::optional<Quad> quad;
  uint32_t confidence_bp = 0;
  CandidateSource source = CandidateSource::kFilename;

  friend bool operator==(const CodeCandidate&, const CodeCandidate&) = default;
};

// The two code patterns as regular expressions (RE2/Perl syntax). The
// scanner below implements the lenient one by hand; these texts serve the
// cross-checks and anyone who needs the patterns themselves.
inline constexpr std::string_view kStrictCodePattern = "(?:RJ|VJ|BJ)[0-9]{6,10}";
inline constexpr std::string_view kLenientCodePattern = "(?:RJ|VJ|BJ)[0-9Ol]{6,10}";

// Whether the whole text is a strict code (RJ/VJ/BJ and 6 to 10 ASCII digits).
bool is_strict_code(std::string_view text);

// A match of the lenient pattern: byte offset and length in the searched text.
struct CodeMatch {
  size_t offset = 0;
  size_t length = 0;
  friend bool operator==(const CodeMatch&, const CodeMatch&) = default;
};

// The next leftmost-first, greedy match of the lenient pattern in text at or
// after `from`, or none.
std::optional<CodeMatch> find_lenient_code(std::string_view text, size_t from);

// Turns one lenient match of `normalized` into a candidate, or none when a
// neighbouring character is an ASCII letter or digit. `raw_text`, `label`,
// the confidence (capped when lenient), source and ordinal are copied in.
std::optional<CodeCandidate> match_product_codes(std::string_view normalized, CodeMatch match,
                                                 std::string_view raw_text, CandidateSource source,
                                                 uint32_t confidence_bp, std::string_view label,
                                                 std::optional<uint64_t> span_ordinal);

// Every candidate of one text, in text order. Never fails.
std::vector<CodeCandidate> extract_code_candidates(std::string_view text, CandidateSource source,
                                                   uint32_t confidence_bp, std::string_view label,
                                                   std::optional<uint64_t> span_ordinal);

// The candidates of a path (native bytes, '/' separated) and of OCR lines:
// file name first, then each ancestor folder from the nearest upwards
// ("folder:<depth>"), then each OCR line in order ("ocr:<index>", with the
// line's quad). Names that are not UTF-8 are read lossily. Never fails.
std::vector<CodeCandidate> path_code_evidence(std::string_view path,
                                              std::span<const OcrLineView> lines);
std::vector<CodeCandidate> path_code_evidence(const std::filesystem::path& path,
                                              std::span<const OcrLineView> lines);

// The one code the candidates agree on: exactly one distinct strict code,
// listed as an alternative by every lenient candidate; else none.
std::optional<std::string> code_consensus(std::span<const CodeCandidate> candidates);

// code_consensus over the file-name and folder candidates only.
std::optional<std::string> path_code_consensus(std::span<const CodeCandidate> candidates);

// The candidate detail: compact JSON with the keys raw_text, normalized_code,
// source, confidence_bp, alternative_codes, evidence_key, span_ordinal, quad.
std::string candidate_detail_json(const CodeCandidate& candidate);

}  // namespace corvale::catalog
