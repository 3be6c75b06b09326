// The voice-actor labels of folder and file names ("【CV:七海ことり】",
// "(CV 秋月葵)", "CV.七海ことり 囁きの夜", "［ＣＶ．秋月葵］…") and the names
// each holds. The one reading of such a label: the organizer's evidence,
// the title's circle and the automatic tagging all take it from here.
// Pure; safe on any thread; accepts any bytes.
//
//   for (const CvLabel& label : find_cv_labels("【CV:七海ことり・秋月葵】添い寝"))
//     ... label.names == {"七海ことり", "秋月葵"} ...
//
// A label is "CV" ("C.V", ASCII or full width, any letter case) standing as
// a word of its own, optionally inside an opening bracket, followed by a
// colon, a dot, a slash or a dash (ASCII or full width) or by white space,
// or straight by a name in a script other than Latin ("CV七海ことり"). Its
// names run to the first closing bracket, opening bracket or white space
// (white space before a name separator does not end them: "A / B"), and are
// split at ・ 、 , & ＆ ／ / (and ， ､ ･). A label is never a circle.
#pragma once  // Map: docs/architecture.md#catalog

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::catalog {

struct CvLabel {
  // The label's bytes in the text: from its opening bracket (or "CV") to
  // its closing bracket (or its last name) included.
  size_t begin = 0;
  size_t end = 0;
  // The names as written, trimmed of white space, never empty; in order.
  std::vector<std::string> names;
};

// Every label of the text with at least one name, left to right.
std::vector<CvLabel> find_cv_labels(std::string_view text);

// The labels of a '/'-separated path, each read inside one component (a
// '/' there separates folders, not names), with their bytes in the path.
std::vector<CvLabel> find_path_cv_labels(std::string_view path);

// The text with each label's bytes replaced by spaces (same length), for
// readers that look for other credits in what remains.
std::string without_cv_labels(std::string_view text, const std::vector<CvLabel>& labels);

}  // namespace corvale::catalog
