// The interface error codes the studio reports. Each travels as a
// catalogue refusal (storage::Refusal), also out of a write transaction,
// and reaches the interface as the bare code.
#pragma once

#include <string_view>

namespace corvale::studio {

inline constexpr std::string_view kInvalidProject = "INVALID_PROJECT";
inline constexpr std::string_view kInvalidRights = "INVALID_RIGHTS";
inline constexpr std::string_view kLicenseNoteRequired = "LICENSE_NOTE_REQUIRED";
inline constexpr std::string_view kTooLong = "TOO_LONG";
inline constexpr std::string_view kTsvEmpty = "TSV_EMPTY";
inline constexpr std::string_view kTsvNoId = "TSV_NO_ID";
inline constexpr std::string_view kTsvNoTranslation = "TSV_NO_TRANSLATION";
inline constexpr std::string_view kTsvEncoding = "TSV_ENCODING";
inline constexpr std::string_view kTsvTooLarge = "TSV_TOO_LARGE";
inline constexpr std::string_view kWorkMissing = "WORK_MISSING";
inline constexpr std::string_view kInvalidStatus = "INVALID_STATUS";
inline constexpr std::string_view kProjectMissing = "PROJECT_MISSING";
inline constexpr std::string_view kInvalidScope = "INVALID_SCOPE";
inline constexpr std::string_view kInvalidTerm = "INVALID_TERM";
inline constexpr std::string_view kNoCircle = "NO_CIRCLE";
inline constexpr std::string_view kExportFormat = "EXPORT_FORMAT";
inline constexpr std::string_view kExportEmpty = "EXPORT_EMPTY";
inline constexpr std::string_view kExportFolderRequired = "EXPORT_FOLDER_REQUIRED";
inline constexpr std::string_view kRightsPersonal = "RIGHTS_PERSONAL";
inline constexpr std::string_view kQaErrors = "QA_ERRORS";
// Subtitle pack reading. PACK_INVALID and PACK_MANIFEST are followed by a
// blank and a description.
inline constexpr std::string_view kPackInvalid = "PACK_INVALID";
inline constexpr std::string_view kPackEncoding = "PACK_ENCODING";
inline constexpr std::string_view kPackNoManifest = "PACK_NO_MANIFEST";
inline constexpr std::string_view kPackManifest = "PACK_MANIFEST";
inline constexpr std::string_view kPackFormatCode = "PACK_FORMAT";
// Attaching the user's own subtitle file.
inline constexpr std::string_view kSubtitleLanguage = "SUBTITLE_LANGUAGE";
inline constexpr std::string_view kSubtitleEmpty = "SUBTITLE_EMPTY";
inline constexpr std::string_view kSubtitleNoTrack = "SUBTITLE_NO_TRACK";
inline constexpr std::string_view kSubtitleAmbiguous = "SUBTITLE_AMBIGUOUS";
inline constexpr std::string_view kSubtitleNoTranscript = "SUBTITLE_NO_TRANSCRIPT";
inline constexpr std::string_view kSubtitleNotAllowed = "SUBTITLE_NOT_ALLOWED";

}  // namespace corvale::studio
