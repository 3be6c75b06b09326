/*
 * Checks how a MIME type is chosen from a file name or a sniffed container name, and how several
 * code candidates are reduced to one code or none. The functions under test take plain values, so
 * no catalogue fixture is involved. The reduction is tried first on hand-built candidates and then
 * on evidence extracted from path strings, which ties it to the extractor that feeds it.
 */
#include "jobs/probe/probe_naming.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvale::jobs {
namespace {

// The extension is matched without regard to case and comes from the last path component, so the
// dot in a.b/plain does not count. A leading dot, as in dir/.mp4, starts no extension.
TEST(MimeForFileName, ExtensionTable) {
  struct Case {
    const char* path;
    std::optional<std::string_view> mime;
  };
  const Case cases[] = {
      {"a/Cover.JPG", "image/jpeg"}, {"x.jpeg", "image/jpeg"},  {"x.png", "image/png"},
      {"x.gif", "image/gif"},        {"x.webp", "image/webp"},  {"x.mp3", "audio/mpeg"},
      {"x.M4A", "audio/mp4"},        {"x.wav", "audio/wav"},    {"x.ogg", "audio/ogg"},
      {"x.flac", "audio/flac"},      {"x.mp4", "video/mp4"},    {"x.mov", "video/quicktime"},
      {"x.mkv", "video/x-matroska"}, {"x.webm", "video/webm"},  {"x.aac", std::nullopt},
      {"dir/.mp4", std::nullopt},    {"noext", std::nullopt},   {"..", std::nullopt},
      {"trailing.", std::nullopt},   {"x.t\xff", std::nullopt}, {"a.b/plain", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(mime_for_file_name(c.path), c.mime) << c.path;
}

TEST(MimeForSniffedContainer, NamedContainersAndTheRestAsMp4) {
  EXPECT_EQ(mime_for_sniffed_container("flac"), "audio/flac");
  EXPECT_EQ(mime_for_sniffed_container("mp3"), "audio/mpeg");
  EXPECT_EQ(mime_for_sniffed_container("aac"), "audio/aac");
  EXPECT_EQ(mime_for_sniffed_container("wav"), "audio/wav");
  EXPECT_EQ(mime_for_sniffed_container("ogg"), "audio/ogg");
  EXPECT_EQ(mime_for_sniffed_container("mp4"), "audio/mp4");
  // Unlike file extensions, container names are matched by exact case, so MP3 falls through to the
  // audio/mp4 default.
  EXPECT_EQ(mime_for_sniffed_container("MP3"), "audio/mp4");
}

// An empty alternatives list marks a strict sighting; a filled one marks a lenient sighting with
// its possible corrections.
catalog::CodeCandidate candidate(std::string code, std::vector<std::string> alternatives = {}) {
  catalog::CodeCandidate c;
  c.normalized_code = std::move(code);
  c.alternative_codes = std::move(alternatives);
  return c;
}

TEST(UniquePathCode, OneStrictCodeThatEveryLenientCandidateAllows) {
  using V = std::vector<catalog::CodeCandidate>;
  EXPECT_EQ(unique_path_code(V{candidate("RJ01234567"), candidate("RJ01234567")}), "RJ01234567");
  EXPECT_EQ(unique_path_code(V{candidate("RJ01234567"), candidate("RJ07654321")}), std::nullopt);
  EXPECT_EQ(unique_path_code(V{}), std::nullopt);
  // A lenient sighting must list the code among its corrections.
  EXPECT_EQ(unique_path_code(V{candidate("RJ01234567"), candidate("RJO1234567", {"RJ01234567"})}),
            "RJ01234567");
  // The lenient sighting corrects to a different code, so it vetoes the strict one instead of
  // being ignored.
  EXPECT_EQ(unique_path_code(V{candidate("RJ01234567"), candidate("RJO7654321", {"RJ07654321"})}),
            std::nullopt);
  // Only lenient sightings give no code; a code with letters around is no strict code.
  EXPECT_EQ(unique_path_code(V{candidate("RJO1234567", {"RJ01234567"})}), std::nullopt);
  EXPECT_EQ(unique_path_code(V{candidate("RJ12345")}), std::nullopt);
}

TEST(UniquePathCode, PathEvidence) {
  EXPECT_EQ(unique_path_code(
                catalog::path_code_evidence(std::string_view("lib/RJ01234567/RJ01234567.wav"),
                                            std::span<const catalog::OcrLineView>{})),
            "RJ01234567");
  // Folder and file name disagree here, and neither position outranks the other.
  EXPECT_EQ(unique_path_code(
                catalog::path_code_evidence(std::string_view("lib/RJ07654321/RJ01234567.wav"),
                                            std::span<const catalog::OcrLineView>{})),
            std::nullopt);
}

}  // namespace
}  // namespace corvale::jobs
