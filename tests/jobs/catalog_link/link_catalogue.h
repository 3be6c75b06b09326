// A catalogue for the "catalog.link" tests: the lease tests' catalogue with
// a clock the test moves (or a storage clock of its own, set before SetUp),
// a storage configuration the test may change before SetUp, and writers of
// audio files at given paths, of cover images whose OCR read a code, and of
// link jobs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "jobs/catalog_link/link_stage.h"
#include "jobs/lease/job_catalogue.h"
#include "scan/path_blob.h"
#include "services/catalog_link/link_pass.h"

namespace corvale::jobs::testing {

inline constexpr char kCode[] = "RJ01234567";
inline constexpr char kOwner[] = "media-jobs";

struct AddedMedia {
  int64_t media = 0;
  int64_t file = 0;
};

class LinkCatalogue : public JobCatalogue {
 protected:
  void SetUp() override {
    config_.clock = storage_clock_ ? storage_clock_ : clock_;
    auto s = storage::open_storage(dir_ / "catalog.sqlite", config_);
    ASSERT_TRUE(s.ok()) << storage::to_string(s.error());
    storage_.emplace(std::move(s).value());
    root_ = add_root(dir_ / "library");
    exec(
        "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,manifest_json) "
        "VALUES('ocr-test','onnx','ocr','1','MIT','{}')");
  }

  // A media item of `m.kind` with its primary file at `relative` in the
  // current root.
  AddedMedia add_at(const std::string& relative, const MediaSpec& m = {}) {
    const int64_t media = add_media(m);
    return {media, add_file(media, 1, "present", scan::encode_path_blob(relative))};
  }

  AddedMedia audio(const std::string& relative, std::optional<int64_t> track = {},
                   std::optional<int64_t> work = {}, const std::string& role = "main") {
    return add_at(relative,
                  MediaSpec{.kind = "audio", .work_id = work, .track = track, .role = role});
  }

  // A cover image at `relative` whose active OCR run read `code`, and a
  // due link job for it with `payload` (the config digest is added).
  struct LinkJob {
    AddedMedia image;
    int64_t job = 0;
  };
  LinkJob image_job(const std::string& relative, const std::string& payload_fields,
                    std::optional<int64_t> work = {}, const std::string& role = "main",
                    const std::string& code = kCode) {
    LinkJob j;
    j.image = add_at(relative, MediaSpec{.kind = "image", .work_id = work, .role = role});
    const std::string file = std::to_string(j.image.file);
    exec(
        "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,provider,"
        "precision,active,completed_ms,elapsed_ms) VALUES(" +
        file + ",1,'ocr','ocr-test'," + sql_text(kDigest) + ",'cpu','fp32',1,1,1)");
    exec(
        "INSERT INTO product_candidate(media_id,run_id,raw_text,normalized_code,source,"
        "confidence_bp,evidence_key,detail_json) VALUES(" +
        std::to_string(j.image.media) + ",(SELECT max(id) FROM analysis_run)," + sql_text(code) +
        "," + sql_text(code) + ",'ocr',9000,'ocr:0:0','{}')");
    j.job = add_job(j.image.file, JobSpec{.stage = "catalog.link"});
    exec("UPDATE job SET payload_json=json_patch(payload_json," + sql_text(payload_fields) +
         ") WHERE id=" + std::to_string(j.job));
    return j;
  }
  LinkJob image_job(const std::string& relative, int64_t cursor = 0) {
    return image_job(relative, "{\"code\":\"" + std::string(kCode) +
                                   "\",\"cursor\":" + std::to_string(cursor) + "}");
  }

  Result<LinkStageEnd, JobLeaseError> run_stage() {
    return services::run_catalog_link_stage(storage(), kOwner, kDigest);
  }

  int64_t cursor(int64_t job) {
    return query("SELECT json_extract(payload_json,'$.cursor') FROM job WHERE id=" +
                 std::to_string(job));
  }
  std::string state(int64_t job) { return row(job).state; }
  // The media item's work, -1 for none.
  int64_t work_of(int64_t media) {
    return query("SELECT coalesce(work_id,-1) FROM media_item WHERE id=" + std::to_string(media));
  }
  int64_t candidates_of(int64_t media) {
    return query("SELECT count(*) FROM product_candidate WHERE run_id IS NULL AND media_id=" +
                 std::to_string(media));
  }
  int64_t code_work() {
    return query("SELECT coalesce((SELECT work_id FROM work_product_code WHERE code='" +
                 std::string(kCode) + "'),-1)");
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kNow);
  // The storage's clock when set; else clock_.
  std::shared_ptr<const Clock> storage_clock_;
  storage::StorageConfig config_;
};

}  // namespace corvale::jobs::testing
