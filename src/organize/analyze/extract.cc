/*
 * Collects evidence candidates from the texts found for one work, then reduces them to a
 * consistent set. Each source is passed to the parsers that suit it and the results go into one
 * list, with duplicates left in until the merge. Audio tags come last, because whether they are
 * used, and which names they may offer, depends on what the other sources gave. The merge then
 * settles repeats by confidence and source, and lets only one strong circle through.
 */
#include "organize/analyze/extract.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "organize/credits/credit_lines.h"
#include "organize/evidence/marks.h"
#include "organize/tags/artist_candidates.h"
#include "text/unicode.h"

namespace corvale::organize::analyze {

namespace {

constexpr size_t kFolderDetailChars = 80;

void append(std::vector<EvidenceCandidate>& list, std::vector<EvidenceCandidate> batch) {
  for (EvidenceCandidate& c : batch) list.push_back(std::move(c));
}

// The first `limit` characters (Unicode scalar values) of the text.
std::string first_chars(std::string_view text, size_t limit) {
  // Cutting by decoded characters instead of bytes keeps a multi-byte UTF-8 sequence from being
  // split. Text within the limit is returned as it was given.
  const std::u32string chars = text::decode_utf8(text);
  if (chars.size() <= limit) return std::string(text);
  return text::to_utf8(std::u32string_view(chars).substr(0, limit));
}

// Earlier sources win ties.
bool source_before(EvidenceSource a, EvidenceSource b) { return uint8_t(a) < uint8_t(b); }

}  // namespace

std::vector<EvidenceCandidate> extract_evidence(const WorkReading& reading) {
  std::vector<EvidenceCandidate> list;
  append(list, genre_candidates(reading.title, EvidenceSource::folder));
  append(list, language_candidates(reading.title, EvidenceSource::folder));
  for (const std::string& name : reading.work_folder_names) {
    append(list, text_candidates(name, EvidenceSource::folder));
    if (std::optional<std::string> circle = leading_bracket_circle(name)) {
      // The key is made before the name is moved into the candidate, since the moved-from string
      // can no longer be relied on.
      std::string key = fold_name_key(*circle);
      list.push_back(EvidenceCandidate{std::move(*circle), std::move(key),
                                       first_chars(name, kFolderDetailChars),
                                       kBracketCircleConfidenceBp, EvidenceSource::folder,
                                       EvidenceField::circle});
    }
  }
  for (const std::string& name : reading.outer_folder_names) {
    append(list, label_line_candidates(name, EvidenceSource::folder));
    std::vector<EvidenceCandidate> genres = genre_candidates(name, EvidenceSource::folder);
    // The confidence is overwritten whatever genre_candidates gave, so a genre from an outer
    // folder has the same weight whichever word matched.
    for (EvidenceCandidate& c : genres) c.confidence_bp = kOuterFolderGenreConfidenceBp;
    append(list, std::move(genres));
  }
  for (const std::string& stem : reading.file_stems) {
    for (EvidenceCandidate& c : label_line_candidates(stem, EvidenceSource::file)) {
      if (c.field != EvidenceField::circle) list.push_back(std::move(c));
    }
  }
  for (const WorkText& text : reading.texts) append(list, credit_lines_from_text(text.text));
  for (const std::string& ocr : reading.ocr_texts) {
    append(list, label_line_candidates(ocr, EvidenceSource::ocr));
  }

  // The test runs on the unmerged list once the other sources are in; moved further up, it would
  // miss a voice actor found in a later source.
  const bool strong_voice_actor =
      std::any_of(list.begin(), list.end(), &stops_audio_tag_candidates);
  if (!strong_voice_actor && !reading.artist_tags.empty()) {
    std::set<std::string> excluded;
    for (const EvidenceCandidate& c : list) {
      // Any circle excludes its key here, even a weak one or one from OCR. The set holds folded
      // keys, so the known circles, which arrive as names, are folded the same way before they are
      // added.
      if (c.field == EvidenceField::circle) excluded.insert(c.value_key);
    }
    for (const std::string& name : reading.known_circles) excluded.insert(fold_name_key(name));
    append(list, artist_tag_candidates(reading.artist_tags, excluded));
  }
  return merge_candidates(std::move(list));
}

bool stops_audio_tag_candidates(const EvidenceCandidate& c) {
  // A readme voice actor at 8000 stops the tags, one at 7999 does not, and neither does one from
  // OCR at 9000.
  return c.field == EvidenceField::voice_actor && c.source != EvidenceSource::ocr &&
         c.confidence_bp >= kStrongConfidenceBp;
}

std::vector<EvidenceCandidate> merge_candidates(std::vector<EvidenceCandidate> candidates) {
  // Keyed by (field, value key); the map's order is the result's order, the
  // field in its enum order and the key by its bytes.
  std::map<std::pair<EvidenceField, std::string>, EvidenceCandidate> kept;
  for (EvidenceCandidate& c : candidates) {
    auto key = std::make_pair(c.field, c.value_key);
    auto it = kept.find(key);
    if (it == kept.end()) {
      kept.emplace(std::move(key), std::move(c));
      continue;
    }
    const EvidenceCandidate& held = it->second;
    // On equal confidence and equal source the held candidate stays, so the first one found wins.
    // Ties between sources follow the numeric order of EvidenceSource, so reordering that enum
    // changes the outcome.
    if (c.confidence_bp > held.confidence_bp ||
        (c.confidence_bp == held.confidence_bp && source_before(c.source, held.source))) {
      it->second = std::move(c);
    }
  }

  // The search covers circles of every confidence. When at least one is strong, the best is strong
  // too, because confidence is compared first.
  const EvidenceCandidate* best = nullptr;
  for (const auto& [key, c] : kept) {
    if (c.field != EvidenceField::circle) continue;
    if (best == nullptr || c.confidence_bp > best->confidence_bp ||
        (c.confidence_bp == best->confidence_bp &&
         (source_before(c.source, best->source) ||
          (c.source == best->source && c.value_key < best->value_key)))) {
      best = &c;
    }
  }

  // The key is copied because best points into the map, whose candidates are moved out in the loop
  // below.
  const std::string best_key = best != nullptr ? best->value_key : std::string();
  std::vector<EvidenceCandidate> out;
  out.reserve(kept.size());
  for (auto& [key, c] : kept) {
    // With circles at 9000, 8500 and 6000, the second is dropped while the first and third stay:
    // only strong rivals of the best are removed.
    if (c.field == EvidenceField::circle && c.confidence_bp >= kStrongConfidenceBp &&
        c.value_key != best_key) {
      continue;
    }
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace corvale::organize::analyze
