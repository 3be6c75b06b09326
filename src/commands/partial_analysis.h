// The partial-analysis warnings of the library progress: the codes an
// analysis pass leaves in `analysis_error` when some files could not be
// analysed and the rest were. They are warnings, reported with the count of
// skipped files and cleared once the catalogue holds no failed analysis;
// every other `analysis_error` is a failure of the pass itself.
//
// The decision is on the code as a whole, each code being one its pass
// declares (services::kImagePartialError, services::kMediaPartialError,
// services::semantic::kSemanticPartialError, worker::kSidecarTranslationsLost).
//
//   if (is_partial_analysis(p.analysis_error)) p.analysis_error.reset();
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvale::commands {

inline constexpr std::array<std::string_view, 4> kPartialAnalysisCodes = {
    "analysis_partial_image",
    "analysis_partial_media",
    "analysis_partial_semantic",
    "analysis_partial_subtitle_translations",
};

// Whether `analysis_error` holds one of the codes above.
inline bool is_partial_analysis(const std::optional<std::string>& analysis_error) {
  return analysis_error && std::find(kPartialAnalysisCodes.begin(), kPartialAnalysisCodes.end(),
                                     *analysis_error) != kPartialAnalysisCodes.end();
}

}  // namespace corvale::commands
