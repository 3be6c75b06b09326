// A pack of two small files in a temporary models folder, a manual clock and
// a recording event sender, for the tests of the pack state.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/hash.h"
#include "json/json.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "translation/pack/pack_events.h"
#include "translation/pack/pack_handle.h"
#include "translation/pack/pack_marker.h"

namespace corvale::translation::testing {

inline constexpr std::string_view kModelBody = "model weights, twenty-nine b";
inline constexpr std::string_view kLicenseBody = "licence text";

struct SentEvent {
  std::string name;
  std::string payload;
};

// Keeps every event it is handed.
class RecordingSender {
 public:
  // The callback holds a pointer to this object, so the recorder must outlive every handle that
  // sends through it. Both views are copied into strings, since what they point at need not last
  // beyond the call.
  PackEventSender sender() {
    return [this](std::string_view name, std::string_view payload) {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), std::string(payload)});
    };
  }
  // Returns a copy made under the lock, so a test can look through the list while more events
  // arrive.
  std::vector<SentEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  size_t count() const { return events().size(); }

 private:
  mutable std::mutex mutex_;
  std::vector<SentEvent> events_;
};

// Size and digest are computed from the body, so changing a body constant changes what the spec
// expects along with it.
inline records::PackFile pack_file(std::string name, std::string_view body) {
  records::PackFile f;
  f.name = std::move(name);
  // Uses f.name because name has already been moved from.
  f.url = "https://hub.example/" + f.name;
  f.bytes = body.size();
  f.sha256 = sha256_hex(body);
  return f;
}

inline records::PackSpec two_file_spec() {
  records::PackSpec spec;
  spec.id = "tiny-mt";
  spec.revision = "tiny-mt@abc123:q4";
  spec.dir = "tiny-mt-abc123-q4";
  spec.name = "Tiny MT";
  spec.license = "Apache-2.0";
  spec.model = "model.gguf";
  spec.files = {pack_file("model.gguf", kModelBody), pack_file("LICENSE.txt", kLicenseBody)};
  return spec;
}

class PackTest : public ::testing::Test {
 protected:
  PackTest() { clock_->set_ms(1'734'500'000'123); }

  // A handle over <tmp>/translation with `spec` (the two-file spec unless told).
  std::shared_ptr<PackHandle> make(records::PackSpec spec = two_file_spec(), PackSleep sleep = {}) {
    // Replaces pack_, which folder(), in_pack(), write() and good_marker() dereference, so a test
    // must call make() before using any of them.
    pack_ = make_pack_handle(root(), std::move(spec), translation_pack_progress_emitter(sent_.sender()),
                             clock_, std::move(sleep));
    return pack_;
  }

  std::string root() const { return dir_ / "translation"; }
  std::string folder() const { return pack_folder(*pack_).string(); }
  std::string in_pack(std::string_view name) const { return folder() + "/" + std::string(name); }

  void write(std::string_view name, std::string_view body) {
    corvale::testing::write_file(in_pack(name), body);
  }
  void write_all_files() {
    write("model.gguf", kModelBody);
    write("LICENSE.txt", kLicenseBody);
  }
  // Takes the revision and file list from the handle's own spec, so the marker also fits a spec
  // that a test passed to make().
  Marker good_marker() const {
    return Marker{pack_->spec.revision, expected_marker_files(pack_->spec), 5, "download"};
  }
  // Takes raw text rather than a Marker, so a test can also store malformed markers.
  void write_marker_text(std::string_view text) { write(kMarkerFileName, text); }

  // Members are destroyed in reverse order: pack_ drops its handle before sent_, which the
  // handle's emitter points to, and before the folder goes.
  corvale::testing::TempDir dir_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  RecordingSender sent_;
  std::shared_ptr<PackHandle> pack_;
};

}  // namespace corvale::translation::testing
