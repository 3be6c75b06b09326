/*
 * Registers files of known bytes, requests them by token through serve_media_request, and checks
 * status, headers and body. The tests cover byte ranges, streamed files, HEAD, the image size
 * limit, malformed targets, expiry, and files swapped after registration. The fixture gives each
 * test its own registry, folder and manual clock, so time passes for the registry only when a test
 * advances it. Expected bodies are recomputed from the byte pattern and compared with the lead
 * bytes plus the part read back from the open file.
 */
#include "commands/playback/media_responder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "playback_fixture.h"

namespace corvale::commands::playback {
namespace {

using namespace std::chrono_literals;
using test::header;
using test::make_file;
using test::pattern;
using test::register_file;
using test::request;
using test::whole_body;

// Holds for successes and failures alike, so a page from another origin can read the error answers
// too.
void expect_common_headers(const MediaResponse& r) {
  EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "*");
  // A cross-origin script can read Content-Range only if it is listed here.
  EXPECT_EQ(header(r, "Access-Control-Expose-Headers"),
            "Content-Length, Content-Range, Accept-Ranges");
  EXPECT_EQ(header(r, "Cache-Control"), "no-store");
  EXPECT_EQ(header(r, "X-Content-Type-Options"), "nosniff");
  // header() returns the first match, so a duplicate would slip past the check above. Browsers
  // reject an answer that has this header twice.
  int origins = 0;
  for (const auto& [n, v] : r.headers) origins += n == "Access-Control-Allow-Origin";
  EXPECT_EQ(origins, 1);
}

// A failure carries its short text as the body, with neither a file part nor a Content-Type.
void expect_failure(const MediaResponse& r, int status, const std::string& text) {
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.body, text);
  EXPECT_FALSE(r.file);
  EXPECT_FALSE(header(r, "Content-Type"));
  expect_common_headers(r);
}

struct ResponderTest : ::testing::Test {
  // Declared before the registry because members are initialised in order and the registry's
  // initialiser uses the clock.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  AssetRegistry registry{"http://127.0.0.1:4321", clock};
  testing::TempDir dir;
};

TEST_F(ResponderTest, RangesOfAThousandByteFile) {
  const std::string path = dir / "a.mp3";
  make_file(path, 1000);
  const std::string target = "/" + register_file(registry, path, "audio", "audio/mpeg");
  // 206 serves [start, end]; 200 is a value that is no byte range, ignored
  // (the whole file); 416 a well-formed value naming nothing in the file, or
  // several ranges.
  struct Case {
    std::string range;
    int status;
    // The defaults span the whole file, so the rows with status 200 go through the same length and
    // body checks as the ranges.
    uint64_t start = 0, end = 999;
  };
  // Ends past the file are clamped, and a suffix counts back from the end: -500 starts at 1000 -
  // 500 = 500, while -5000 starts at 0. The value 18446744073709551616 is 2^64, one more than
  // uint64_t holds. It is still a well-formed number, so as an end it clamps to 999 and as a start
  // it gives 416. A trailing comma already makes a list, hence 416, while signs, spaces or a
  // reversed pair make the value no range at all.
  const std::vector<Case> cases = {
      {"bytes=100-199", 206, 100, 199},
      {"bytes=100-99999999999", 206, 100, 999},
      {"bytes=-500", 206, 500, 999},
      {"bytes=-5000", 206, 0, 999},
      {"bytes=0-", 206, 0, 999},
      {"bytes=999-999", 206, 999, 999},
      {"bytes=0-18446744073709551616", 206, 0, 999},
      {"bytes=-99999999999999999999999", 206, 0, 999},
      {"bytes=-0", 416},
      {"bytes=1000-", 416},
      {"bytes=18446744073709551616-", 416},
      {"bytes=1-2,5-6", 416},
      {"bytes=0-1,", 416},
      {"bytes=+5-+9", 200},
      {"bytes=5-+9", 200},
      {"bytes=+-5", 200},
      {"bytes=-+5", 200},
      {"bytes= 1-2", 200},
      {"bytes=1 -2", 200},
      {"bytes=1-2 ", 200},
      {"Bytes=1-2", 200},
      {"items=1-2", 200},
      {"bytes=", 200},
      {"bytes=5", 200},
      {"bytes=-", 200},
      {"bytes=2-1", 200},
      {"bytes=1-2-3", 200},
      {"bytes=-5-", 200},
      {"bytes=0x10-", 200},
      {"", 200},
      {std::string("bytes=1-2\x01", 10), 200},  // not header text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    // The row with the empty string still sends a Range header, only with an empty value.
    MediaResponse r = request(registry, "GET", target, c.range);
    EXPECT_EQ(r.status, c.status);
    // Checked before the branch on the status: unlike the failures of expect_failure, a 416 keeps
    // the file's Content-Type.
    EXPECT_EQ(header(r, "Content-Type"), "audio/mpeg");
    EXPECT_EQ(header(r, "Accept-Ranges"), "bytes");
    expect_common_headers(r);
    if (c.status == 416) {
      // The star stands for "no range served", and the number tells the client the real length so
      // that it can ask again.
      EXPECT_EQ(header(r, "Content-Range"), "bytes */1000");
      EXPECT_FALSE(header(r, "Content-Length"));
      EXPECT_TRUE(r.body.empty());
      EXPECT_FALSE(r.file);
      continue;
    }
    if (c.status == 206)
      EXPECT_EQ(header(r, "Content-Range"), "bytes " + std::to_string(c.start) + "-" +
                                                std::to_string(c.end) + "/1000");
    else
      EXPECT_FALSE(header(r, "Content-Range"));
    // Both bounds are inclusive, hence the + 1: 100-199 is 100 bytes.
    EXPECT_EQ(header(r, "Content-Length"), std::to_string(c.end - c.start + 1));
    // Each pattern byte depends on its offset and the pattern repeats after 251 bytes, so a slice
    // that starts one byte off does not match.
    EXPECT_EQ(whole_body(r), pattern(c.start, c.end - c.start + 1));
  }
}

TEST_F(ResponderTest, LargeFilesAreStreamedWholeOrToTheEndOfTheRange) {
  const std::string path = dir / "long.mp3";
  make_file(path, 10'485'760);
  const std::string target = "/" + register_file(registry, path, "audio", "audio/mpeg");
  MediaResponse open_ended = request(registry, "GET", target, "bytes=0-");
  EXPECT_EQ(open_ended.status, 206);
  EXPECT_EQ(header(open_ended, "Content-Range"), "bytes 0-10485759/10485760");
  EXPECT_EQ(header(open_ended, "Content-Length"), "10485760");
  // Only the lead bytes are in memory; the rest is a slice of the open file.
  EXPECT_EQ(open_ended.body.size(), kLeadBytes);
  ASSERT_TRUE(open_ended.file);
  // The file slice begins where the lead bytes stop, and the two lengths add up to the whole file.
  // An overlap or a gap would also break the body comparison below.
  EXPECT_EQ(open_ended.file->offset, kLeadBytes);
  EXPECT_EQ(open_ended.file->length, 10'485'760 - kLeadBytes);
  EXPECT_EQ(whole_body(open_ended), pattern(0, 10'485'760));

  MediaResponse whole = request(registry, "GET", target);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(header(whole, "Content-Length"), "10485760");
  EXPECT_FALSE(header(whole, "Content-Range"));
  EXPECT_EQ(whole.body.size(), kLeadBytes);
  EXPECT_EQ(whole_body(whole), pattern(0, 10'485'760));

  // Starts in the middle of the file, so offsets must count from the start of the range: 10485760
  // - 5000000 leaves 5485760 bytes.
  MediaResponse tail = request(registry, "GET", target, "bytes=5000000-");
  EXPECT_EQ(header(tail, "Content-Range"), "bytes 5000000-10485759/10485760");
  EXPECT_EQ(whole_body(tail), pattern(5'000'000, 5'485'760));
}

TEST_F(ResponderTest, EmptyFilesAndHeadRequests) {
  const std::string empty = dir / "empty.wav";
  make_file(empty, 0);
  const std::string t = "/" + register_file(registry, empty, "audio", "audio/wav");
  // An empty file has no byte 0, so even the widest range names nothing in it.
  MediaResponse ranged = request(registry, "GET", t, "bytes=0-");
  EXPECT_EQ(ranged.status, 416);
  EXPECT_EQ(header(ranged, "Content-Range"), "bytes */0");
  // No header and a value that is no range must end the same way: an ordinary 200 with zero bytes.
  for (std::optional<std::string> range : {std::optional<std::string>{}, std::optional<std::string>{"bytes=x"}}) {
    MediaResponse plain = request(registry, "GET", t, range);
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(header(plain, "Content-Length"), "0");
    EXPECT_TRUE(plain.body.empty());
    EXPECT_FALSE(plain.file);
  }

  // A 2 GB video, sparse: HEAD gives the whole length and no body, with or
  // without a Range header.
  const std::string big = dir / "big.mp4";
  make_file(big, 2'000'000'000, true);
  const std::string v = "/" + register_file(registry, big, "video", "video/mp4");
  for (std::optional<std::string> range : {std::optional<std::string>{}, std::optional<std::string>{"bytes=0-99"}}) {
    MediaResponse head = request(registry, "HEAD", v, range);
    // Stays 200 with bytes=0-99 as well, where a GET would get 206 and a length of 100.
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(header(head, "Content-Length"), "2000000000");
    EXPECT_EQ(header(head, "Content-Type"), "video/mp4");
    EXPECT_FALSE(header(head, "Content-Range"));
    EXPECT_TRUE(head.body.empty());
    EXPECT_FALSE(head.file);
    expect_common_headers(head);
  }
}

TEST_F(ResponderTest, ImagesAreServedWholeUpTo64MiB) {
  const std::string fits = dir / "fits.png";
  const std::string over = dir / "over.png";
  // The limit is inclusive: a file of exactly 67108864 bytes (64 * 1024 * 1024) is served, and one
  // byte more is refused.
  make_file(fits, kImageBudget, true);
  make_file(over, kImageBudget + 1, true);
  MediaResponse whole = request(registry, "GET", "/" + register_file(registry, fits, "image", "image/png"));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(header(whole, "Content-Length"), "67108864");
  // The size of the file decides, not the size of the answer, so even a request for ten bytes gets
  // 413. That includes the last value, which is no valid range.
  const std::string big = "/" + register_file(registry, over, "image", "image/png");
  // A range is no way round the budget.
  for (std::optional<std::string> range :
       {std::optional<std::string>{}, std::optional<std::string>{"bytes=0-"},
        std::optional<std::string>{"bytes=0-9"}, std::optional<std::string>{"bytes=-10"},
        std::optional<std::string>{"bytes=+0-9"}})
    expect_failure(request(registry, "GET", big, range), 413, "image exceeds viewer budget");
  EXPECT_EQ(request(registry, "GET", "/" + register_file(registry, fits, "image", "image/png"),
                    "bytes=0-").status,
            206);
  // HEAD sends no image bytes, so the budget does not apply to it.
  EXPECT_EQ(request(registry, "HEAD", big).status, 200);
}

TEST_F(ResponderTest, TokensPathsAndMethods) {
  const std::string path = dir / "a.mp3";
  make_file(path, 1000);
  const std::string token = register_file(registry, path, "audio", "audio/mpeg");
  // The query is cut off before the token is looked up, even when it contains a slash.
  EXPECT_EQ(request(registry, "GET", "/" + token + "?t=1&x=/y").status, 200);
  std::string upper = token;
  // toupper is undefined for negative values, which a plain char may hold, hence the cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The target must be one slash and the exact token. Tokens are case-sensitive, and dot segments
  // are not folded, or "/../" plus the token would find the asset.
  for (const std::string& target : {"/" + token + "/x", "/" + token + "/", "/" + upper,
                                    "/%2F" + token, token, std::string(), "/../" + token}) {
    SCOPED_TRACE(target);
    expect_failure(request(registry, "GET", target), 404, "asset unavailable");
  }
  // Method names are case-sensitive, so "get" is refused just like POST.
  for (const char* method : {"POST", "get", "PUT", "OPTIONS", ""}) {
    SCOPED_TRACE(method);
    expect_failure(request(registry, method, "/" + token), 405, "method");
  }
  // Comes last because even the good token fails once the lock is poisoned.
  registry.entries.poison();
  expect_failure(request(registry, "GET", "/" + token), 500, "lock");
}

TEST_F(ResponderTest, AnHourWithoutRequestsExpiresTheToken) {
  const std::string path = dir / "a.mp3";
  make_file(path, 1000);
  const std::string target = "/" + register_file(registry, path, "audio", "audio/mpeg");
  // Each request moves the expiry an hour on.
  clock->advance(3599s);
  EXPECT_EQ(request(registry, "GET", target).status, 200);
  clock->advance(3599s);
  // This is 7198 seconds after registration but 3599 after the GET, so the token lives only
  // because the GET renewed it.
  EXPECT_EQ(request(registry, "HEAD", target).status, 200);
  // Exactly one hour already counts as expired.
  clock->advance(3600s);
  // The first request after expiry is told so and removes the entry. The next one finds nothing
  // and gets the 404 of an unknown token.
  expect_failure(request(registry, "GET", target), 410, "expired");
  expect_failure(request(registry, "GET", target), 404, "asset unavailable");
  EXPECT_TRUE(registry.entries.lock()->empty());
}

TEST_F(ResponderTest, TheFileOnDiskMustStillBeTheRegisteredOne) {
  struct Case {
    const char* name;
    // Run on the path between registration and request, so the registry still holds the stamp of
    // the original file.
    std::function<void(const std::string&)> change;
    int status;
    const char* text;
  };
  // As long as the registered file, so its size does not give the link away.
  const std::string elsewhere = dir / "other.bin";
  make_file(elsewhere, 1000);
  std::vector<Case> cases = {
      {"replaced", [](const std::string& p) { test::make_file(p, 1200); }, 409,
       "file revision changed"},
      {"deleted", [](const std::string& p) { std::filesystem::remove(p); }, 404, "file offline"},
      {"a link in its place",
       [&](const std::string& p) {
         // create_symlink fails if the name exists, so the original has to go first.
         std::filesystem::remove(p);
         std::filesystem::create_symlink(elsewhere, p);
       },
       409, "changed"},
      {"a folder in its place",
       [](const std::string& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       },
       409, "changed"},
      {"a FIFO in its place",
       [](const std::string& p) {
         // A plain open of a FIFO for reading blocks until a writer appears, so a responder that
         // opened it that way would hang here.
         std::filesystem::remove(p);
         ::mkfifo(p.c_str(), 0600);
       },
       409, "changed"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new name for each row, because a link, folder or FIFO left by an earlier one would be in
    // the way of make_file.
    const std::string path = dir / ("f" + std::to_string(n++) + ".mp3");
    make_file(path, 1000);
    const std::string target = "/" + register_file(registry, path, "audio", "audio/mpeg");
    c.change(path);
    expect_failure(request(registry, "GET", target, "bytes=0-"), c.status, c.text);
  }
}

}  // namespace
}  // namespace corvale::commands::playback
