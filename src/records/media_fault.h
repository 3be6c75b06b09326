// What a media worker's failure code says (the code of its Failed reply, or
// of the initialization failure its client reports), read once from the
// reply: the engine cannot be used until its pack or runtime is mended, the
// speech engine could not start on its device, the input could not be
// decoded, or another failure. The codes are the engines'
// (inference_error.h) and the media worker's own below, matched exactly.
//
//   EngineUnusable     model_missing, runtime_missing, model_integrity,
//                      invalid_model_config
//   EngineStartFailed  kAsrInitialization
//   Undecodable        decode_failed (the ImageDecode kind), kDecode
//   Other              any other code
#pragma once

#include <cstdint>
#include <string_view>

namespace corvale::records::media {

// The media worker's own codes: its speech engine could not be set up; its
// audio decoder could not read the file.
inline constexpr std::string_view kAsrInitialization = "asr_initialization";
inline constexpr std::string_view kDecode = "decode";

enum class MediaFault : uint8_t { EngineUnusable, EngineStartFailed, Undecodable, Other };

MediaFault media_fault(std::string_view code);

}  // namespace corvale::records::media
