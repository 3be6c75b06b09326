#include "catalog/product_code.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "catalog/path_parts.h"
#include "text/unicode.h"

namespace corvale::catalog {
namespace {

constexpr size_t kMinDigits = 6;
constexpr size_t kMaxDigits = 10;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) {
  return is_ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_prefix_letter(char c) { return c == 'R' || c == 'V' || c == 'B'; }
bool is_lenient_digit(char c) { return is_ascii_digit(c) || c == 'O' || c == 'l'; }

}  // namespace

std::string_view candidate_source_name(CandidateSource source) {
  switch (source) {
    case CandidateSource::kFilename: return "filename";
    case CandidateSource::kFolder: return "folder";
    case CandidateSource::kOcr: return "ocr";
  }
  return "filename";
}

bool is_strict_code(std::string_view text) {
  if (text.size() < 2 + kMinDigits || text.size() > 2 + kMaxDigits) return false;
  if (!is_prefix_letter(text[0]) || text[1] != 'J') return false;
  return std::all_of(text.begin() + 2, text.end(), is_ascii_digit);
}

std::optional<CodeMatch> find_lenient_code(std::string_view text, size_t from) {
  const size_t n = text.size();
  if (n < 2 + kMinDigits) return std::nullopt;
  // Every match starts with "?J": look for the J and check the letter before.
  size_t i = from + 1;
  while (i + kMinDigits < n) {
    const void* hit = std::memchr(text.data() + i, 'J', n - kMinDigits - i);
    if (hit == nullptr) return std::nullopt;
    i = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    if (is_prefix_letter(text[i - 1])) {
      size_t end = i + 1;
      const size_t limit = std::min(n, i + 1 + kMaxDigits);
      while (end < limit && is_lenient_digit(text[end])) ++end;
      if (end - (i + 1) >= kMinDigits) return CodeMatch{i - 1, end - (i - 1)};
    }
    ++i;
  }
  return std::nullopt;
}

std::optional<CodeCandidate> match_product_codes(std::string_view normalized, CodeMatch match,
                                                 std::string_view raw_text, CandidateSource source,
                                                 uint32_t confidence_bp, std::string_view label,
                                                 std::optional<uint64_t> span_ordinal) {
  if (match.offset > 0 && is_ascii_alnum(normalized[match.offset - 1])) return std::nullopt;
  const size_t end = match.offset + match.length;
  if (end < normalized.size() && is_ascii_alnum(normalized[end])) return std::nullopt;

  CodeCandidate c;
  c.span_ordinal = span_ordinal;
  c.raw_text = std::string(raw_text);
  c.normalized_code = std::string(normalized.substr(match.offset, match.length));
  c.confidence_bp = confidence_bp;
  if (!is_strict_code(c.normalized_code)) {
    std::string fixed = c.normalized_code;
    std::replace(fixed.begin() + 2, fixed.end(), 'O', '0');
    std::replace(fixed.begin() + 2, fixed.end(), 'l', '1');
    c.alternative_codes.push_back(std::move(fixed));
    c.confidence_bp = std::min(confidence_bp, kLenientConfidenceCap);
  }
  c.evidence_key.reserve(label.size() + 8);
  c.evidence_key.append(label);
  c.evidence_key.push_back(':');
  c.evidence_key.append(std::to_string(match.offset));
  c.source = source;
  return c;
}

std::vector<CodeCandidate> extract_code_candidates(std::string_view text, CandidateSource source,
                                                   uint32_t confidence_bp, std::string_view label,
                                                   std::optional<uint64_t> span_ordinal) {
  std::vector<CodeCandidate> out;
  // ASCII text is its own NFKC form: search it in place.
  std::string normalized_storage;
  std::string_view normalized = text;
  if (!text::is_ascii(text)) {
    normalized_storage = text::to_nfkc(text);
    normalized = normalized_storage;
  }
  size_t from = 0;
  while (auto match = find_lenient_code(normalized, from)) {
    from = match->offset + match->length;
    if (auto c = match_product_codes(normalized, *match, text, source, confidence_bp, label,
                                     span_ordinal))
      out.push_back(std::move(*c));
  }
  return out;
}

std::vector<CodeCandidate> path_code_evidence(std::string_view path,
                                              std::span<const OcrLineView> lines) {
  std::vector<CodeCandidate> out;
  auto append = [&out](std::vector<CodeCandidate> more) {
    for (auto& c : more) out.push_back(std::move(c));
  };
  std::vector<PathPart> parts = split_path(path);
  if (!parts.empty()) {
    const PathPart& last = parts.back();
    if (last.has_name)
      append(extract_code_candidates(utf8_lossy(last.name), CandidateSource::kFilename,
                                     kFilenameConfidence, "filename", std::nullopt));
    uint64_t depth = 0;
    for (size_t i = parts.size() - 1; i-- > 0; ++depth) {
      if (!parts[i].has_name) continue;
      std::string label = "folder:" + std::to_string(depth);
      append(extract_code_candidates(utf8_lossy(parts[i].name), CandidateSource::kFolder,
                                     kFolderConfidence, label, std::nullopt));
    }
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string label = "ocr:" + std::to_string(i);
    std::vector<CodeCandidate> found = extract_code_candidates(
        lines[i].text, CandidateSource::kOcr, lines[i].confidence_bp, label, uint64_t{i});
    for (auto& c : found) c.quad = lines[i].quad;
    append(std::move(found));
  }
  return out;
}

std::vector<CodeCandidate> path_code_evidence(const std::filesystem::path& path,
                                              std::span<const OcrLineView> lines) {
  return path_code_evidence(std::string_view(path.native()), lines);
}

std::optional<std::string> code_consensus(std::span<const CodeCandidate> candidates) {
  const std::string* code = nullptr;
  for (const CodeCandidate& c : candidates) {
    if (!c.alternative_codes.empty() || !is_strict_code(c.normalized_code)) continue;
    if (code == nullptr) {
      code = &c.normalized_code;
    } else if (*code != c.normalized_code) {
      return std::nullopt;
    }
  }
  if (code == nullptr) return std::nullopt;
  for (const CodeCandidate& c : candidates) {
    if (c.alternative_codes.empty()) continue;
    if (std::find(c.alternative_codes.begin(), c.alternative_codes.end(), *code) ==
        c.alternative_codes.end())
      return std::nullopt;
  }
  return *code;
}

std::optional<std::string> path_code_consensus(std::span<const CodeCandidate> candidates) {
  std::vector<CodeCandidate> path_only;
  for (const CodeCandidate& c : candidates)
    if (c.source == CandidateSource::kFilename || c.source == CandidateSource::kFolder)
      path_only.push_back(c);
  return code_consensus(path_only);
}

}  // namespace corvale::catalog
