// The evidence of one work, made from what read_work_files found: its title,
// folder names, file stems, readme texts, cover OCR texts and audio tags,
// turned into at most one candidate a field and value key.
//
//   std::vector<EvidenceCandidate> found = extract_evidence(reading);
//
// Pure functions of their input, safe on any thread; they never fail.
#pragma once  // Map: docs/architecture.md#organize

#include <cstdint>
#include <vector>

#include "organize/analyze/work_files.h"
#include "organize/evidence/evidence.h"

namespace corvale::organize::analyze {

// The confidence of a circle read from the leading bracket of a work
// folder name, and of a genre word in an outer folder name.
inline constexpr uint32_t kBracketCircleConfidenceBp = 8500;
inline constexpr uint32_t kOuterFolderGenreConfidenceBp = 6500;
// A candidate at or above this confidence may be accepted on its own.
inline constexpr uint32_t kStrongConfidenceBp = 8000;

// In this order: the title's genres and languages (source folder); each
// work folder name's credits, genres, languages and leading-bracket circle
// (folder); each outer folder name's credit labels and genres, the genres at
// 6500 (folder); each file stem's credit labels without circles (file); the
// readme texts' credits (readme); the OCR texts' credit labels (ocr). Then,
// unless a voice actor of at least 8000 from a source other than ocr was
// found, the voice actors of the artist tags, leaving out every circle key
// found so far and the keys of the known circles. Merged by merge_candidates.
std::vector<EvidenceCandidate> extract_evidence(const WorkReading& reading);

// A voice actor of at least 8000 from a source other than ocr: once one is
// found, the artist tags propose no voice actors.
bool stops_audio_tag_candidates(const EvidenceCandidate& candidate);

// One candidate a (field, value key): a later one replaces the held one only
// with a higher confidence, or an equal one from an earlier source (readme,
// folder, file, ocr). Ordered by field, then value key bytes. Of the circles
// of 8000 or more only the best one stays (highest confidence, then earliest
// source, then smallest key); weaker circles stay as they are.
std::vector<EvidenceCandidate> merge_candidates(std::vector<EvidenceCandidate> candidates);

}  // namespace corvale::organize::analyze
