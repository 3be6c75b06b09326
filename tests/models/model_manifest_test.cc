/*
 * Writes manifest texts into a temporary folder, loads them, and compares the resulting error
 * codes, resolved paths and runtime library check. The JSON fragments below are entries without a
 * key; the tests splice them into whole manifests. ManifestFolder puts the manifest at
 * ai/models.json, so relative paths must come out below ai. code_of reduces a result to a string,
 * which lets a table state "ok" and an error code in the same column.
 */
#include "models/model_manifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/hash_oracles.h"
#include "support/temp_dir.h"

namespace corvale::models {
namespace {

// Mixes relative paths with an absolute tags_path, so one load shows both sides of path
// resolution. The short digests match no file: loading succeeds without the model files being
// there, and only the runtime library is checked.
const std::string kVision =
    R"({"model_path":"wd14/model.onnx","tags_path":"/opt/wd14/tags.csv","runtime_path":"rt/libonnxruntime.so",)"
    R"("model_sha256":"aa","tags_sha256":"bb","model_revision":"r1","license_spdx":"Apache-2.0"})";
// Names the same runtime_path as kVision, so a single library file on disk serves both entries in
// the runtime test.
const std::string kOcr =
    R"({"detection_path":"ocr/det.onnx","detection_sha256":"a","recognition_path":"ocr/rec.onnx",)"
    R"("recognition_sha256":"b","dictionary_path":"ocr/keys.txt","dictionary_sha256":"c",)"
    R"("runtime_path":"rt/libonnxruntime.so","model_revision":"v5","license_spdx":"Apache-2.0",)"
    R"("recognition_width":320})";
const std::string kWhisper =
    R"({"asr":{"Whisper":{"model_path":"asr/ggml.bin","model_sha256":"d","language":"ja",)"
    R"("model_revision":"large-v3","license_spdx":"MIT"}}})";
const std::string kDummyAudio = R"({"asr":{"Dummy":{"segments":[]}}})";

// dir is declared before path because path is initialised from it. Each load overwrites the same
// manifest file but leaves the rest of the folder alone, so a runtime library written by a test
// stays in place across loads.
struct ManifestFolder {
  testing::TempDir dir;
  std::string path = dir / "ai/models.json";
  Result<ModelManifest, ManifestError> load(const std::string& text) {
    testing::write_file(path, text);
    return load_model_manifest(path);
  }
};

std::string code_of(const Result<ModelManifest, ManifestError>& r) {
  return r.ok() ? "ok" : std::string(manifest_error_code(r.error()));
}

TEST(ModelManifest, CodesInStepOrder) {
  ManifestFolder f;
  // A valid manifest filled up with newlines to exactly kMaxManifestBytes. Trailing white space is
  // legal, so size alone decides: this text loads, and one more space makes it too large.
  const std::string padded = [&] {
    std::string t = R"({"vision":)" + kVision + "}";
    t.resize(kMaxManifestBytes, '\n');
    return t;
  }();
  // The codes follow the order of the checks. A run of 'x' over the limit is reported as too
  // large, not invalid, because size comes before parsing. Unknown or repeated keys, trailing
  // text, a byte order mark and incomplete entries are invalid. A well-formed manifest without an
  // entry counts as missing, even when it carries a runtime digest. The array form needs four
  // elements, so three are invalid and four nulls are missing.
  const struct {
    std::string text;
    std::string code;
  } cases[] = {
      {"{}", "ai_manifest_missing"},
      {R"({"runtime_sha256":"00"})", "ai_manifest_missing"},
      {R"({"vision":null,"ocr":null,"audio":null})", "ai_manifest_missing"},
      {padded, "ok"},
      {padded + " ", "ai_manifest_too_large"},
      {std::string(kMaxManifestBytes + 1, 'x'), "ai_manifest_too_large"},
      {R"({"vision":)" + kVision + R"(,"extra":1})", "ai_manifest_invalid"},
      {R"({"vision":)" + kVision + R"(,"vision":)" + kVision + "}", "ai_manifest_invalid"},
      {R"({"vision":)" + kVision + "} x", "ai_manifest_invalid"},
      {"\xEF\xBB\xBF"
       R"({"vision":)" +
           kVision + "}",
       "ai_manifest_invalid"},
      {R"({"vision":{"model_path":"m"}})", "ai_manifest_invalid"},
      {R"({"ocr":)" + kOcr + R"(,"audio":{"asr":{"Whisper":{}}}})", "ai_manifest_invalid"},
      {"[" + kVision + ",null,null]", "ai_manifest_invalid"},
      {"[null,null,null,null]", "ai_manifest_missing"},
      {"\r\n\t "
       R"({"audio":)" +
           kWhisper + "} \r\n\t",
       "ok"},
      // The Dummy recogniser is refused before any runtime file is read.
      {R"({"vision":)" + kVision + R"(,"audio":)" + kDummyAudio + R"(,"runtime_sha256":"00"})",
       "ai_manifest_dummy_audio"},
  };
  // Only the first 80 characters are printed, since some texts are as long as the size limit.
  for (const auto& c : cases) EXPECT_EQ(code_of(f.load(c.text)), c.code) << c.text.substr(0, 80);
}

TEST(ModelManifest, ReadsEntriesAndResolvesPathsAgainstItsFolder) {
  ManifestFolder f;
  const std::string folder = f.dir / "ai";
  auto m = f.load(R"({"vision":)" + kVision + R"(,"ocr":null,"audio":)" + kWhisper + "}");
  ASSERT_TRUE(m.ok()) << code_of(m);
  ASSERT_TRUE(m->vision.has_value());
  EXPECT_FALSE(m->ocr.has_value());
  EXPECT_FALSE(m->runtime_sha256.has_value());
  EXPECT_EQ(m->vision->model_path, folder + "/wd14/model.onnx");
  EXPECT_EQ(m->vision->tags_path, "/opt/wd14/tags.csv");
  EXPECT_EQ(m->vision->runtime_path, folder + "/rt/libonnxruntime.so");
  EXPECT_EQ(m->vision->model_sha256, "aa");
  // std::get throws if audio holds another recogniser, so this line also checks that Whisper was
  // selected.
  EXPECT_EQ(std::get<records::WhisperConfig>(m->audio->asr).model_path, folder + "/asr/ggml.bin");

  // The array form, with every OCR path resolved.
  auto a = f.load("[null," + kOcr + ",null,null]");
  // Positions stand for keys here: vision, ocr, audio, then the runtime digest. With the digest
  // null, the absent library file does not matter.
  ASSERT_TRUE(a.ok()) << code_of(a);
  EXPECT_FALSE(a->vision.has_value());
  EXPECT_EQ(a->ocr->detection_path, folder + "/ocr/det.onnx");
  EXPECT_EQ(a->ocr->recognition_path, folder + "/ocr/rec.onnx");
  EXPECT_EQ(a->ocr->dictionary_path, folder + "/ocr/keys.txt");
  EXPECT_EQ(a->ocr->runtime_path, folder + "/rt/libonnxruntime.so");
  EXPECT_EQ(a->ocr->recognition_width, 320u);
}

TEST(ModelManifest, OnlyRegularFilesAreManifests) {
  testing::TempDir dir;
  EXPECT_EQ(code_of(load_model_manifest(dir / "none.json")), "ai_manifest_missing");
  // A folder is reported as a missing manifest, not as an invalid one.
  EXPECT_EQ(code_of(load_model_manifest(dir.path())), "ai_manifest_missing");
  const std::string fifo = dir / "fifo.json";
  // A plain blocking open of a FIFO for reading waits for a writer, and there is none here, so a
  // loader doing that would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(code_of(load_model_manifest(fifo)), "ai_manifest_missing");  // and does not block
}

TEST(ModelManifest, ChecksTheRuntimeOfVisionThenOcr) {
  ManifestFolder f;
  const std::string runtime = f.dir / "ai/rt/libonnxruntime.so";
  testing::write_file(runtime, "runtime library bytes");
  // The expected digest comes from the sha256sum tool, independent of the code under test. It is
  // then put in upper case to show that the case of the hex digits does not matter.
  std::string digest = testing::tool_digest_of_file("sha256sum", runtime);
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Ends with the brace that closes the manifest, so it has to be the last piece appended.
  const std::string with_runtime = R"(,"runtime_sha256":")" + digest + R"("})";

  EXPECT_EQ(code_of(f.load(R"({"vision":)" + kVision + R"(,"ocr":)" + kOcr + with_runtime)), "ok");
  // Only audio: no runtime file is read, even a missing one.
  EXPECT_EQ(code_of(f.load(R"({"audio":)" + kWhisper + R"(,"runtime_sha256":"00"})")), "ok");

  // Same length, one letter changed: only a comparison of the content can notice it. The manifest
  // keeps the old digest.
  testing::write_file(runtime, "runtime library byteS");
  EXPECT_EQ(code_of(f.load(R"({"ocr":)" + kOcr + with_runtime)), "ai_runtime_integrity");
  // An absent library gives the same code as an altered one. Using ocr above and vision here shows
  // that either entry alone triggers the check.
  std::remove(runtime.c_str());
  EXPECT_EQ(code_of(f.load(R"({"vision":)" + kVision + with_runtime)), "ai_runtime_integrity");
}

}  // namespace
}  // namespace corvale::models
