// The media responder: the answer to one request for a registered asset.
//
// A pure function of the request (method, target, headers), the registry
// and the file system. It finds the token (the target's path after "/",
// undecoded, without the query), keeps a live registration alive for
// another hour, checks that the file on disk still has the registered
// stamp, and answers the whole file (200) or one byte range (206); a Range
// value that is not a byte range is ignored, one that names nothing inside
// the file or several ranges gets 416. Every
// problem becomes a status with a short ASCII text body; every answer
// carries the four common headers (one Access-Control-Allow-Origin, "*").
//
// Bodies are never held whole: the reply carries the first bytes (read
// here, so a failing or short read still becomes an error status) and the
// rest as a slice of the open file, which the listener streams. A 206 runs
// to the end of the requested range and a GET without Range gets the whole
// file: media elements ask first without a Range and then only for
// open-ended ranges, and end playback early on a short range. Images above
// 64 MiB are refused (413) with or without a Range.
//
// The registry lock is held only for the lookup, the expiry and the copies
// of the entry's fields.
#pragma once  // Map: docs/architecture.md#commands

#include <cstdint>

#include "commands/playback/asset_registry.h"
#include "commands/playback/media_serving.h"

namespace corvale::commands::playback {

// Largest image served, whole or in part.
inline constexpr uint64_t kImageBudget = 67'108'864;
// Bytes of a body read into the reply itself; the rest is streamed.
inline constexpr uint64_t kLeadBytes = 65'536;

MediaResponse serve_media_request(AssetRegistry& registry, const MediaRequest& request);

}  // namespace corvale::commands::playback
