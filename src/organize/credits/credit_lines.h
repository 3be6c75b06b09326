// Credits read from the texts that come with a work: folder names, file
// names, readme texts and cover OCR lines. A credit is written as a label, a
// colon and a value ("CV:山田花子"), as a label alone on its line with the
// names on the lines below it, as a bracketed role ("【CV】山田"), after a ©
// mark, or as a character line under a credit heading ("アリス:山田花子"
// below "キャスト"). Every result is an EvidenceCandidate whose value_key is
// fold_name_key(value) and whose detail is an excerpt of at most 80
// characters (81 with the closing "…").
//
//   for (EvidenceCandidate& c : credit_lines_from_text(readme)) ...
//   for (EvidenceCandidate& c : label_line_candidates(stem, EvidenceSource::file)) ...
//   if (auto circle = leading_bracket_circle(folder_name)) ...
//
// Pure functions of their input, safe on any thread; they never fail (a text
// without credits yields nothing) and accept any bytes. Every pattern call
// carries the match limits of patterns.h, and the readme reader is bounded:
// 600 lines, nothing from a line over 300 characters, 24 lines looked at and
// 12 values taken a label block. Callers pass only the analysis sources
// readme, folder, file and ocr.
#pragma once  // Map: docs/architecture.md#organize

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "organize/evidence/evidence.h"
#include "organize/evidence/patterns.h"

namespace corvale::organize {

// The form all credit reading works on: NFKC (full-width letters, digits and
// colons become ASCII), web addresses replaced by a space, @handles (with
// their parentheses) removed leaving a space, dot leaders ("・・・", "...")
// turned into a colon.
std::string normalize_credit_text(std::string_view text);

// True when the text, with its bracketed and parenthesised parts removed
// (also those left open), is empty or only white space and the decoration
// characters "-ー=~〜・*■□◆◇●○★☆:_".
bool is_decoration_only(std::string_view text);

// For each match of the label pattern, left to right: the names written after
// it (at most 1 for the field circle, 8 for any other), each appended to list
// with the label confidence of the source (readme 9500, folder 9000, file
// 8000, ocr 7000) and the excerpt of text from the start of the match.
void names_after_label(EvidenceField field, const Pattern& label, std::string_view text,
                       EvidenceSource source, std::vector<EvidenceCandidate>& list);

// Credits written as a label, a colon and a value anywhere in the text:
// bracketed roles become labels, then the CV, voice, 声, character-role,
// circle, illustrator, writer and composer labels, in this order; from readme
// and OCR texts also the circle after a © mark (readme 8500, ocr 6000).
// Folder and file names (sources folder and file) first give the names of
// their CV labels as catalog::find_cv_labels reads them (the rule the
// automatic tagging shares: "【CV:A・B】" gives A and B, "CV.A タイトル"
// gives A), and the other labels are read in the name without them.
// Duplicates are kept (one name may be found by two labels).
std::vector<EvidenceCandidate> label_line_candidates(std::string_view text, EvidenceSource source);

// label_line_candidates, then genre_candidates, then language_candidates of
// the same text and source.
std::vector<EvidenceCandidate> text_candidates(std::string_view text, EvidenceSource source);

// A readme read line by line, every candidate with source readme: label
// lines, label blocks (a label alone on its line or ending it, with the
// names on the following lines), credit headings and, in the twelve
// non-empty lines after a heading or label block, character lines whose
// voice actors (9000) are kept only when that window names no labelled voice
// actor.
std::vector<EvidenceCandidate> credit_lines_from_text(std::string_view text);

// The circle named in a leading square bracket of a folder name, as in
// "[RJ01234567][サークルA] タイトル": up to five leading brackets are looked
// at; product codes, numbers and dates, the words a bracket holds without
// naming a circle ("ASMR", "同人音声", ...), short genre words and voice
// labels are passed over; other brackets than "[" end the search with none.
// The first content kept is cleaned with clean_candidate_name.
std::optional<std::string> leading_bracket_circle(std::string_view folder_name);

}  // namespace corvale::organize
