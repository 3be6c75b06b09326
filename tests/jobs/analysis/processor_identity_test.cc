// The acceptance of a worker's processor for a held job.
#include <gtest/gtest.h>

#include <string>

#include "jobs/analysis/analysis_run.h"

namespace corvale::jobs {
namespace {

// Used for both the job and the processor, so the unchanged processor matches by default.
const std::string kDigest(64, 'a');

// A processor that passes every check. Each case alters a fresh copy, so a refusal comes from that
// case's change alone.
records::ProcessorInfo processor() {
  return records::ProcessorInfo{.id = "whisper-small",
                                .engine = "whisper",
                                .model_name = "small",
                                .model_revision = "r1",
                                .artifact_sha256 = std::string(64, 'c'),
                                .license_spdx = "MIT",
                                .config_digest = kDigest,
                                .provider = "cpu",
                                .precision = "f16",
                                .manifest_json = "{\"a\":1}"};
}

TEST(CheckProcessorIdentity, FollowsTheRulesInOrder) {
  // Digest, id, engine and model revision all fail with this one text; only a bad manifest brings
  // the JSON parser's own message.
  const std::string mismatch = "processor identity/config mismatch";
  std::string three_byte_id;
  // 100 characters but 300 bytes. The id may have 1 to 256 bytes, so this one is refused although
  // its character count is well within the limit.
  for (int i = 0; i < 100; ++i) three_byte_id += "語";
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures, so the long id is handed in as
    // the second argument.
    void (*change)(records::ProcessorInfo&, const std::string&);
    std::string error;  // empty: accepted
  };
  // Digest and engine are compared byte by byte, so another letter case or a trailing space is a
  // mismatch. Precision may be empty and the artifact digest absent, but the model revision must
  // have text. The manifest need only be valid JSON of any kind, even null or 3; an empty string
  // is not JSON and fails.
  const Case cases[] = {
      {"as announced", [](auto&, auto&) {}, ""},
      {"digest differs in case", [](auto& p, auto&) { p.config_digest = std::string(64, 'A'); },
       mismatch},
      {"empty id", [](auto& p, auto&) { p.id.clear(); }, mismatch},
      {"1-byte id", [](auto& p, auto&) { p.id = "x"; }, ""},
      {"256-byte id", [](auto& p, auto&) { p.id = std::string(256, 'x'); }, ""},
      {"257-byte id", [](auto& p, auto&) { p.id = std::string(257, 'x'); }, mismatch},
      {"100 three-byte characters", [](auto& p, auto& id) { p.id = id; }, mismatch},
      {"engine Whisper", [](auto& p, auto&) { p.engine = "Whisper"; }, mismatch},
      {"engine 'whisper '", [](auto& p, auto&) { p.engine = "whisper "; }, mismatch},
      {"engine native", [](auto& p, auto&) { p.engine = "native"; }, ""},
      {"engine onnx", [](auto& p, auto&) { p.engine = "onnx"; }, ""},
      {"empty model revision", [](auto& p, auto&) { p.model_revision.clear(); }, mismatch},
      {"empty precision", [](auto& p, auto&) { p.precision.clear(); }, ""},
      {"absent artifact digest", [](auto& p, auto&) { p.artifact_sha256.reset(); }, ""},
      {"manifest {}", [](auto& p, auto&) { p.manifest_json = "{}"; }, ""},
      {"manifest []", [](auto& p, auto&) { p.manifest_json = "[]"; }, ""},
      {"manifest null", [](auto& p, auto&) { p.manifest_json = "null"; }, ""},
      {"manifest 3", [](auto& p, auto&) { p.manifest_json = "3"; }, ""},
      {"empty manifest", [](auto& p, auto&) { p.manifest_json = ""; },
       "EOF while parsing a value at line 1 column 0"},
      {"manifest {", [](auto& p, auto&) { p.manifest_json = "{"; },
       "EOF while parsing an object at line 1 column 1"},
      {"digest checked before manifest",
       [](auto& p, auto&) {
         // Breaks both manifest and digest. Getting the mismatch text rather than the parser's
         // shows that the digest is looked at first.
         p.manifest_json = "{";
         p.config_digest = "b";
       },
       mismatch},
  };
  JobLease job;
  // The digest is the only field of the lease that the test sets.
  job.config_digest = kDigest;
  for (const Case& c : cases) {
    records::ProcessorInfo p = processor();
    c.change(p, three_byte_id);
    auto r = check_processor_identity(job, p);
    if (c.error.empty()) {
      // The error is read only when the expectation fails, since a streamed message is not
      // evaluated on success.
      EXPECT_TRUE(r.ok()) << c.what << ": " << to_string(r.error());
    } else {
      ASSERT_FALSE(r.ok()) << c.what;
      // Checked both as a value and as text, because to_string puts the "invalid analysis result:
      // " prefix in front of the bare message.
      EXPECT_EQ(r.error(), invalid_value(c.error)) << c.what;
      EXPECT_EQ(to_string(r.error()), "invalid analysis result: " + c.error) << c.what;
    }
  }
}

}  // namespace
}  // namespace corvale::jobs
