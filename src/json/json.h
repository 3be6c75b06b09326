// The JSON kit: exact-byte writer, strict reader, typed records and variants,
// and a free-shape Value. Include this header.
//
//   #include "json/json.h"
//   namespace corvale::records {
//   struct OcrLine {
//     std::string text;
//     uint32_t confidence_bp = 0;
//     std::optional<std::string> lang;   // absent key or null: empty
//   };
//   CORVALE_JSON_RECORD(OcrLine, "OcrLine",
//       CORVALE_FIELD(text),
//       CORVALE_FIELD(confidence_bp).or_default(),
//       CORVALE_FIELD(lang));
//   }
//
//   json::to_json(line);          // {"text":"a","confidence_bp":9000,"lang":null}
//   json::to_json_pretty(line);   // two-space indent, no final newline
//   Result<OcrLine, json::JsonError> r = json::from_json<OcrLine>(text);
//   // r.error().to_string(): "missing field `text` at line 1 column 2"
//
//   json::Value v = json::parse(text).value();         // free shape
//   json::to_json(v, {.sort_keys = true});             // keys sorted by bytes
//
// Variants, enumerations, field options and custom codecs: see codec.h.
// Writer rules: writer.h. Reader rules and error texts: reader.h.
#pragma once  // Map: docs/architecture.md#json

#include "json/codec.h"
#include "json/error.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
