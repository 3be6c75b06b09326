// candidate_detail_json: the stored detail text of one code sighting.
#include "catalog/product_code.h"
#include "json/writer.h"

namespace corvale::catalog {

// Keys are literals in a fixed order and need no escaping; every string value passes through
// json::append_escaped, which must also supply the surrounding quotes, since none are added here.
std::string candidate_detail_json(const CodeCandidate& c) {
  std::string out;
  out.reserve(160 + c.raw_text.size());
  out.append("{\"raw_text\":");
  json::append_escaped(out, c.raw_text);
  out.append(",\"normalized_code\":");
  json::append_escaped(out, c.normalized_code);
  out.append(",\"source\":");
  json::append_escaped(out, candidate_source_name(c.source));
  out.append(",\"confidence_bp\":");
  out.append(std::to_string(c.confidence_bp));
  out.append(",\"alternative_codes\":[");
  // The comma goes before each element but the first, so an empty list gives [] and no trailing
  // comma can appear.
  for (size_t i = 0; i < c.alternative_codes.size(); ++i) {
    if (i > 0) out.push_back(',');
    json::append_escaped(out, c.alternative_codes[i]);
  }
  out.append("],\"evidence_key\":");
  json::append_escaped(out, c.evidence_key);
  out.append(",\"span_ordinal\":");
  // A missing ordinal is written as null and the key stays, which keeps it distinct from ordinal
  // 0.
  out.append(c.span_ordinal ? std::to_string(*c.span_ordinal) : std::string("null"));
  out.append(",\"quad\":");
  if (!c.quad) {
    out.append("null");
  } else {
    // Each point becomes an [x,y] pair in stored order, so two points would read
    // [[x0,y0],[x1,y1]].
    out.push_back('[');
    for (size_t i = 0; i < c.quad->size(); ++i) {
      if (i > 0) out.push_back(',');
      out.push_back('[');
      json::append_f32(out, (*c.quad)[i].x);
      out.push_back(',');
      json::append_f32(out, (*c.quad)[i].y);
      out.push_back(']');
    }
    out.push_back(']');
  }
  out.push_back('}');
  return out;
}

}  // namespace corvale::catalog
