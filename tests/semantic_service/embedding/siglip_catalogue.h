// The catalogue of the embedding tests: one image file at revision 2 under
// the lease tests' catalogue, a held vision.siglip job on it, the semantic
// configuration of the tests, and readers of what a commit leaves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "jobs/lease/job_catalogue.h"
#include "records/semantic_config.h"
#include "support/writer_sql.h"

namespace corvale::semantic_service::testing {

using jobs::testing::JobSpec;
using jobs::testing::kDigest;
using jobs::testing::kNow;
using jobs::testing::MediaSpec;

inline constexpr int64_t kToken = 7;
inline const std::string kOwner = "siglip-4242";
inline constexpr const char* kLostLease =
    "job lease is expired, superseded, or its file revision changed";

inline records::semantic::Config pack(const std::string& licence = "Apache-2.0") {
  records::semantic::Config c;
  c.vision_path = "/pack/vision.onnx";
  c.text_path = "/pack/text.onnx";
  c.tokenizer_path = "/pack/tokenizer.json";
  c.runtime_path = "/pack/libonnxruntime.so";
  c.vision_sha256 = std::string(64, '1');
  c.text_sha256 = std::string(64, '2');
  c.tokenizer_sha256 = std::string(64, '3');
  c.revision = "siglip2-r1";
  c.license_spdx = licence;
  return c;
}

class SiglipCatalogue : public jobs::testing::JobCatalogue {
 protected:
  void SetUp() override {
    JobCatalogue::SetUp();
    file_ = add_file(add_media(MediaSpec{.kind = "image", .role = "cover"}), 2);
  }

  // A running job of `stage` on the test file, held until `until`.
  jobs::JobLease held(int64_t until = kNow + 30'000, const std::string& stage = "vision.siglip",
                      int64_t revision = 2) {
    jobs::JobLease lease;
    lease.job_id = add_job(file_, JobSpec{.stage = stage,
                                          .state = "running",
                                          .owner = kOwner,
                                          .lease_until_ms = until,
                                          .revision = revision,
                                          .fencing_token = kToken});
    lease.file_id = file_;
    lease.input_revision = revision;
    lease.stage = stage;
    lease.config_digest = kDigest;
    lease.lease_owner = kOwner;
    lease.lease_until_ms = until;
    lease.fencing_token = kToken;
    return lease;
  }

  std::string text(const std::string& sql) {
    return corvale::testing::writer_query_text(storage(), sql);
  }

  // The rows a commit writes, counted table by table.
  std::string written() {
    return text(
        "SELECT (SELECT count(*) FROM processor)||' processor, '||"
        "(SELECT count(*) FROM analysis_run)||' run, '||"
        "(SELECT count(*) FROM embedding)||' embedding, '||"
        "(SELECT count(*) FROM vector_outbox)||' outbox, '||"
        "(SELECT count(*) FROM tag)||' tag, '||(SELECT count(*) FROM tag_evidence)||' evidence'");
  }

  // The evidence of `run`: key=confidence/photo_route, strongest first.
  std::string evidence(int64_t run) {
    return text(
        "SELECT coalesce(group_concat(k,' '),'') FROM (SELECT t.canonical_key||'='||"
        "e.confidence_bp||'/'||json_extract(e.evidence_json,'$.photo_route') AS k FROM "
        "tag_evidence "
        "e JOIN tag t ON t.id=e.tag_id WHERE e.run_id=" +
        std::to_string(run) + " ORDER BY e.confidence_bp DESC, t.canonical_key)");
  }

  int64_t file_ = 0;
};

}  // namespace corvale::semantic_service::testing
