#include "translation/pack/pack_download.h"

#include <filesystem>
#include <string>
#include <vector>

#include "base/hash.h"
#include "pack_fixture.h"
#include "pack_stand_in.h"
#include "support/await_task.h"
#include "support/ticking_clock.h"
#include "translation/pack/pack_files.h"
#include "translation/pack/pack_status.h"

namespace corvale::translation::testing {
namespace {

namespace fs = std::filesystem;
using corvale::testing::present;
using corvale::testing::read_file;
using corvale::testing::write_file;

constexpr std::string_view kPath = "/repo/model.gguf";

// A body whose bytes differ along its length.
std::string body_of(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i * 31 % 251);
  return out;
}

// The handle's sleep: moves the test clock instead of waiting.
asio::awaitable<void> advance(std::shared_ptr<ManualClock> clock, std::chrono::nanoseconds d) {
  clock->advance(d);
  co_return;
}

class PackDownloadTest : public PackTest {
 protected:
  PackDownloadTest() : hub_(dir_ / "served", clock_) {}

  // A listed file served at /repo/<name>, its address on `host`.
  records::PackFile served(const std::string& name, const std::string& body,
                           const std::string& host = "hub.test") {
    write_file(dir_ / ("served/repo/" + name), body);
    records::PackFile f;
    f.name = name;
    f.url = "https://" + host + "/repo/" + name;
    f.bytes = body.size();
    f.sha256 = sha256_hex(body);
    return f;
  }
  // on_sleep runs before the clock moves, which lets a test act at the very start of a back-off.
  void make_pack(std::vector<records::PackFile> files,
                 std::function<void()> on_sleep = {}) {
    records::PackSpec spec = two_file_spec();
    spec.files = std::move(files);
    make(spec, [clock = clock_, on_sleep](std::chrono::nanoseconds d) {
      if (on_sleep) on_sleep();
      return advance(clock, d);
    });
  }
  std::string download() {
    PackOutcome r =
        corvale::testing::await_on_runtime(download_pack_files(pack_, hub_.client_settings()));
    return r.ok() ? "ok" : to_string(r.error());
  }
  // Lists the range of each request for the path in order; an empty string stands for a request
  // without one.
  std::vector<std::string> ranges(std::string_view path = kPath) const {
    std::vector<std::string> out;
    for (const LoggedRequest& r : hub_.log_of(std::string(path))) out.push_back(r.range);
    return out;
  }
  std::vector<std::string> hosts() const {
    std::vector<std::string> out;
    for (const LoggedRequest& r : hub_.log_of(std::string(kPath))) out.push_back(r.host);
    return out;
  }
  // The time between consecutive requests of the model file.
  std::vector<int64_t> gaps() const {
    std::vector<int64_t> out;
    const auto log = hub_.log_of(std::string(kPath));
    for (size_t i = 1; i < log.size(); ++i) out.push_back(log[i].at_ms - log[i - 1].at_ms);
    return out;
  }
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const SentEvent& e : sent_.events()) {
      // 9 is the length of the search string, so the position is the first character of the
      // state's name.
      const size_t at = e.payload.find(R"("state":")") + 9;
      out.push_back(e.payload.substr(at, e.payload.find('"', at) - at));
    }
    return out;
  }

  PackStandIn hub_;
};

TEST_F(PackDownloadTest, DownloadsEveryFileVerifiesAndMarksThePack) {
  const std::string model = body_of(3'000'000);
  make_pack({served("model.gguf", model), served("LICENSE.txt", "licence text")});
  // An old marker that names no revision must end up replaced by the one this run writes.
  write(kMarkerFileName, "{}");

  ASSERT_EQ(download(), "ok");

  EXPECT_TRUE(read_file(in_pack("model.gguf")) == model);
  EXPECT_EQ(read_file(in_pack("LICENSE.txt")), "licence text");
  EXPECT_FALSE(present(in_pack("model.gguf.partial")));
  EXPECT_EQ(read_marker_file(in_pack(kMarkerFileName))->source, "download");
  EXPECT_FALSE(pack_->busy.load());
  const std::vector<std::string> seen = states();
  // How many downloading events appear depends on the throttle, so just the first and the last two
  // are fixed.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), "downloading");
  EXPECT_EQ(seen[seen.size() - 2], "verifying");
  EXPECT_EQ(seen.back(), "installed");
  EXPECT_EQ(pack_progress_snapshot(*pack_).state, records::PackState::Installed);
  const auto log = hub_.log();
  // Two files take two requests: nothing is fetched twice.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].host, "hub.test");
  EXPECT_EQ(log[0].range, "");
}

TEST_F(PackDownloadTest, APartialFileIsResumedWithARangeRequest) {
  const std::string model = body_of(1'048'576 + 5'000);
  make_pack({served("model.gguf", model)});
  write("model.gguf.partial", model.substr(0, 1'048'576));

  ASSERT_EQ(download(), "ok");
  // The first 1,048,576 bytes are on disk, so the request starts at that offset and the last 5,000
  // bytes arrive.
  EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=1048576-"});
  EXPECT_TRUE(read_file(in_pack("model.gguf")) == model);
}

TEST_F(PackDownloadTest, AWholeReplyToARangeRewritesFromTheStart) {
  const std::string model = body_of(10'000);
  make_pack({served("model.gguf", model)});
  write("model.gguf.partial", std::string(4'000, 'x'));  // wrong bytes that a resume would keep
  // The hub ignores the range and sends all 10,000 bytes. Appended to the 4,000 on disk they would
  // make 14,000, so the file has to be rewritten from byte zero.
  hub_.script(std::string(kPath), {StandInReply::whole()});

  ASSERT_EQ(download(), "ok");
  EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=4000-"});
  EXPECT_TRUE(read_file(in_pack("model.gguf")) == model);
}

TEST_F(PackDownloadTest, A416DeletesThePartialAndAsksOnceMoreWithoutARange) {
  const std::string model = body_of(10'000);
  make_pack({served("model.gguf", model)});
  write("model.gguf.partial", std::string(4'000, 'x'));
  hub_.script(std::string(kPath), {StandInReply::with_status(416)});

  ASSERT_EQ(download(), "ok");
  // The refused range is followed by a request for the whole file. The bad bytes on disk are gone
  // by then, so they cannot spoil the digest.
  EXPECT_EQ(ranges(), (std::vector<std::string>{"bytes=4000-", ""}));
  EXPECT_TRUE(read_file(in_pack("model.gguf")) == model);
  // No time passes between the two requests: the second belongs to the same attempt and waits for
  // no back-off.
  EXPECT_TRUE(gaps() == std::vector<int64_t>{0});
}

// Seven failing attempts on the one address of a file give this error.
class AttemptFailureText
    : public PackDownloadTest,
      public ::testing::WithParamInterface<std::pair<StandInReply, std::string>> {};

TEST_P(AttemptFailureText, EndsTheDownloadWithTheLastFailure) {
  const auto& [reply, detail] = GetParam();
  const std::string model = body_of(100);
  // This host has a single candidate address, so the failures are not spread over a mirror.
  make_pack({served("model.gguf", model, "www.second.test")});
  // With 40 of 100 bytes on disk, a correct reply would carry the range "bytes 40-99/100".
  write("model.gguf.partial", model.substr(0, 40));
  // More replies than the run can use up: seven attempts that each follow four redirects take 7 *
  // 5 = 35 requests. Were the script to run out, the real file would be served and the download
  // would succeed.
  hub_.script(std::string(kPath), std::vector<StandInReply>(40, reply));

  const std::string want = R"(PACK_NETWORK {"detail":)" + detail + "}";
  EXPECT_EQ(download(), want);
  EXPECT_EQ(pack_progress_snapshot(*pack_).error, want);
  EXPECT_FALSE(pack_->busy.load());
}

// The wrong ranges differ from the right one by a start one byte early, by being empty, or by one
// control byte at the end. The refused redirects lead to a foreign domain, drop https, name a port
// or carry credentials; the last one is acceptable in itself but leads back to the same path
// without end. The network error is JSON text inside a JSON string, hence the escaped quotes.
INSTANTIATE_TEST_SUITE_P(
    Replies, AttemptFailureText,
    ::testing::Values(
        std::pair{StandInReply::with_status(500), R"("NET_HTTP {\"status\":\"500\"}")"},
        std::pair{StandInReply::with_status(404), R"("NET_HTTP {\"status\":\"404\"}")"},
        std::pair{StandInReply::with_status(416), R"("NET_HTTP {\"status\":\"416\"}")"},
        std::pair{StandInReply::range_header("bytes 39-99/100"), R"("NET_BAD_REPLY")"},
        std::pair{StandInReply::range_header(""), R"("NET_BAD_REPLY")"},
        std::pair{StandInReply::range_header("bytes 40-99/100\x01"), R"("NET_BAD_REPLY")"},
        std::pair{StandInReply::short_body(0),
                  R"("NET_SHORT_BODY {\"done\":\"40\",\"total\":\"100\"}")"},
        std::pair{StandInReply::redirect("https://evil.test/repo/model.gguf"),
                  R"("NET_REDIRECT_REFUSED")"},
        std::pair{StandInReply::redirect("http://files.hub.test/repo/model.gguf"),
                  R"("NET_REDIRECT_REFUSED")"},
        std::pair{StandInReply::redirect("https://files.hub.test:8443/repo/model.gguf"),
                  R"("NET_REDIRECT_REFUSED")"},
        std::pair{StandInReply::redirect("https://u:p@files.hub.test/repo/model.gguf"),
                  R"("NET_REDIRECT_REFUSED")"},
        std::pair{StandInReply::redirect("/repo/model.gguf"), R"("NET_REDIRECTS")"}));

TEST_F(PackDownloadTest, FourRedirectsAreFollowedIntoTheAcceptedDomains) {
  const std::string model = body_of(1'000);
  make_pack({served("model.gguf", model)});
  // The last redirect has no host, so it is resolved against the address that sent it. That is why
  // second.test stands twice in the list below: once for the redirect and once for the file.
  hub_.script(std::string(kPath), {StandInReply::redirect("https://files.hub.test/repo/model.gguf"),
                                   StandInReply::redirect("https://eu.cdn.test/repo/model.gguf"),
                                   StandInReply::redirect("https://second.test/repo/model.gguf"),
                                   StandInReply::redirect("/repo/model.gguf")});
  ASSERT_EQ(download(), "ok");
  EXPECT_EQ(hosts(), (std::vector<std::string>{"hub.test", "files.hub.test", "eu.cdn.test",
                                               "second.test", "second.test"}));
  EXPECT_TRUE(read_file(in_pack("model.gguf")) == model);
}

TEST_F(PackDownloadTest, FilesAlreadyOnDiskAreKeptOrFetchedByTheirSize) {
  const std::string model = body_of(5'000);
  const std::string licence = "licence text";
  make_pack({served("model.gguf", model), served("LICENSE.txt", licence)});
  write("model.gguf", model);            // whole: no request, hashed by verification
  write("LICENSE.txt", "short");         // another size: deleted and fetched

  ASSERT_EQ(download(), "ok");
  // The model had its full size, so it was not asked for; verification still has to hash it before
  // the marker is written.
  EXPECT_TRUE(hub_.log_of(std::string(kPath)).empty());
  EXPECT_EQ(ranges("/repo/LICENSE.txt"), std::vector<std::string>{""});
  EXPECT_EQ(read_file(in_pack("LICENSE.txt")), licence);
}

TEST_F(PackDownloadTest, APartialOfTheFullLengthIsVerifiedWithoutARequest) {
  const std::string model = body_of(5'000);
  make_pack({served("model.gguf", model)});
  write("model.gguf.partial", model);
  ASSERT_EQ(download(), "ok");
  // All 5,000 bytes are there, and a range starting at 5,000 would ask for nothing. The partial is
  // verified and moved to its final name instead.
  EXPECT_TRUE(hub_.log().empty());
  EXPECT_TRUE(read_file(in_pack("model.gguf")) == model);
  EXPECT_FALSE(present(in_pack("model.gguf.partial")));
}

TEST_F(PackDownloadTest, ALongerPartialIsDeletedAndTheFileFetchedFromTheStart) {
  const std::string model = body_of(5'000);
  make_pack({served("model.gguf", model)});
  // 5,004 bytes for a file of 5,000: no range can mend that, so the request below carries none.
  write("model.gguf.partial", model + "tail");
  ASSERT_EQ(download(), "ok");
  EXPECT_EQ(ranges(), std::vector<std::string>{""});
  EXPECT_TRUE(read_file(in_pack("model.gguf")) == model);
}

TEST_F(PackDownloadTest, ABodyTooLongOrAWrongDigestMovesToTheNextCandidateFromByteZero) {
  for (const StandInReply& fault : {StandInReply::longer(3), StandInReply::wrong_bytes()}) {
    SCOPED_TRACE(static_cast<int>(fault.kind));
    const std::string model = body_of(5'000);
    // Both passes use the same hub and folder, so each one builds a new handle and, at its end,
    // removes what it installed.
    make_pack({served("model.gguf", model)});
    write("model.gguf.partial", model.substr(0, 1'000));
    // The log keeps growing over the passes, so positions are counted from here.
    const size_t before = hub_.log().size();
    hub_.script(std::string(kPath), {fault});

    ASSERT_EQ(download(), "ok");
    const auto log = hub_.log();
    ASSERT_EQ(log.size(), before + 2);
    EXPECT_EQ(log[before].host, "hub.test");
    // The spec lists no mirror; this second candidate comes from the hub.test address itself. The
    // empty range shows that the 1,000 good bytes were given up too, as nothing tells them from
    // the bad ones.
    EXPECT_EQ(log[before + 1].host, "mirror.test");
    EXPECT_EQ(log[before + 1].range, "");
    EXPECT_TRUE(read_file(in_pack("model.gguf")) == model);
    // Otherwise the next pass would find the whole file in place and send no request.
    fs::remove_all(folder());
  }
}

TEST_F(PackDownloadTest, WithNoCandidateLeftAnIntegrityFaultNamesTheFile) {
  const std::string model = body_of(5'000);
  make_pack({served("model.gguf", model)});
  // One fault for each of the two candidates. An integrity fault uses its candidate up, whereas a
  // network failure lets the download come back to it.
  hub_.script(std::string(kPath), {StandInReply::longer(1), StandInReply::wrong_bytes()});
  EXPECT_EQ(download(), R"(PACK_INTEGRITY {"file":"model.gguf"})");
  EXPECT_FALSE(present(in_pack("model.gguf.partial")));
  EXPECT_FALSE(present(in_pack("model.gguf")));
  EXPECT_EQ(pack_progress_snapshot(*pack_).state, records::PackState::Failed);
}

TEST_F(PackDownloadTest, ADigestDifferingOnlyInCaseMatches) {
  records::PackFile f = served("model.gguf", body_of(2'000));
  // Hex digits mean the same in either case, so the digest must be compared without regard to it.
  for (char& c : f.sha256) c = static_cast<char>(std::toupper(c));
  make_pack({f});
  EXPECT_EQ(download(), "ok");
  // A mismatch would have sent a second request to the mirror, so one request shows the digest was
  // accepted at once.
  EXPECT_EQ(hub_.log().size(), 1u);
}

TEST_F(PackDownloadTest, OneCandidateBacksOffDoublingUpTo16Seconds) {
  make_pack({served("model.gguf", body_of(100), "www.second.test")});
  hub_.script(std::string(kPath), std::vector<StandInReply>(7, StandInReply::with_status(500)));
  EXPECT_EQ(download(), R"(PACK_NETWORK {"detail":"NET_HTTP {\"status\":\"500\"}"})");
  // The wait after failure n is 500 ms * 2^(n-1): 500 after the first, 16,000 after the sixth. The
  // seventh failure ends the run, so seven requests leave six gaps.
  EXPECT_EQ(gaps(), (std::vector<int64_t>{500, 1'000, 2'000, 4'000, 8'000, 16'000}));
}

TEST_F(PackDownloadTest, ThreeCandidatesSwitchAtOnceThenBackOff) {
  records::PackFile f = served("model.gguf", body_of(100));
  // Together with hub.test and the mirror derived from it, this makes three candidates.
  f.mirrors = {"https://www.second.test/repo/model.gguf"};
  make_pack({f});
  hub_.script(std::string(kPath), std::vector<StandInReply>(7, StandInReply::with_status(500)));
  // The code ends in .mirror here, unlike the plain PACK_NETWORK of a file with one address.
  EXPECT_EQ(download(), R"(PACK_NETWORK.mirror {"detail":"NET_HTTP {\"status\":\"500\"}"})");
  // The first three failures move on without waiting, but they still count. The fourth therefore
  // waits 500 * 2^3 = 4,000 ms, the same as with a single candidate.
  EXPECT_EQ(gaps(), (std::vector<int64_t>{0, 0, 0, 4'000, 8'000, 16'000}));
  EXPECT_EQ(hosts(), (std::vector<std::string>{"hub.test", "mirror.test", "www.second.test",
                                               "hub.test", "mirror.test", "www.second.test",
                                               "hub.test"}));
}

TEST_F(PackDownloadTest, AnAttemptThatBroughtBytesRetriesTheSameCandidateAfterHalfASecond) {
  const std::string model = body_of(100'000);
  make_pack({served("model.gguf", model)});
  // The first reply ends after 30,000 bytes and the second brings 20,000 more, so the third
  // request starts at 50,000.
  hub_.script(std::string(kPath), {StandInReply::cut_off(30'000), StandInReply::cut_off(20'000)});
  ASSERT_EQ(download(), "ok");
  // A mirror was available, yet an attempt that made progress stays with its host.
  EXPECT_EQ(hosts(), (std::vector<std::string>{"hub.test", "hub.test", "hub.test"}));
  EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=30000-", "bytes=50000-"}));
  // The second wait is again 500 ms and not 1,000: bytes that arrived start the doubling afresh.
  EXPECT_EQ(gaps(), (std::vector<int64_t>{500, 500}));
  EXPECT_TRUE(read_file(in_pack("model.gguf")) == model);
}

TEST_F(PackDownloadTest, UntrustedAddressesFailBeforeAnythingChanges) {
  for (const std::string url :
       {"http://hub.test/repo/model.gguf", "https://hub.test:8443/repo/model.gguf",
        "https://user@hub.test/repo/model.gguf", "https://evil.test/repo/model.gguf",
        "not an address"}) {
    records::PackFile f = served("model.gguf", "x");
    // The bad address is a mirror of the second file, with good addresses before it, so every
    // address has to be checked before the first request is made.
    f.mirrors = {url};
    make_pack({served("LICENSE.txt", "y"), f});
    EXPECT_EQ(download(), "PACK_SOURCE") << url;
    EXPECT_FALSE(present(folder())) << url;
  }
  // Counted after the loop, so it holds for all the addresses: a refusal at this stage sends no
  // event and makes no request.
  EXPECT_EQ(sent_.count(), 0u);
  EXPECT_TRUE(hub_.log().empty());
}

TEST_F(PackDownloadTest, ASecondDownloadWhileOneRunsIsBusyAndSilent) {
  make_pack({served("model.gguf", "x")});
  pack_->busy.store(true);
  // Stands for a cancel meant for the running download. The refused call must leave it set, or
  // that download would miss it.
  pack_->cancel.store(true);
  EXPECT_EQ(download(), "PACK_BUSY");
  EXPECT_EQ(sent_.count(), 0u);
  EXPECT_TRUE(hub_.log().empty());
  EXPECT_TRUE(pack_->cancel.load());
  // The refusal comes before the pack folder is created.
  EXPECT_FALSE(present(folder()));
}

TEST_F(PackDownloadTest, ACancelKeepsThePartialAndThePackReadsResumable) {
  const std::string model = body_of(10'000);
  // The cancel comes during the back-off after the first failure.
  make_pack({served("model.gguf", model, "www.second.test")}, [this] { pack_->cancel.store(true); });
  write("model.gguf.partial", model.substr(0, 3'000));
  // One failure is enough: without the cancel, the next request would get the real file and the
  // download would succeed.
  hub_.script(std::string(kPath), {StandInReply::with_status(503)});

  EXPECT_EQ(download(), "PACK_CANCELLED");
  // Unlike a digest failure, a cancel leaves the partial as it was, which is what makes a later
  // resume possible.
  EXPECT_EQ(read_file(in_pack("model.gguf.partial")), model.substr(0, 3'000));
  const records::PackProgress snap = pack_progress_snapshot(*pack_);
  EXPECT_EQ(snap.state, records::PackState::Missing);
  EXPECT_TRUE(snap.resumable);
  EXPECT_EQ(snap.done_bytes, 3'000u);
  // A cancel is the user's choice, so the pack reads as missing and not as failed.
  EXPECT_EQ(snap.error, std::nullopt);
  EXPECT_FALSE(pack_->busy.load());
}

TEST_F(PackDownloadTest, ACancelDuringTheBodyKeepsWhatArrivedForTheNextRun) {
  const std::string model = body_of(3'000'000);
  records::PackSpec spec = two_file_spec();
  spec.files = {served("model.gguf", model)};
  // Every progress report is published (the clock moves 200 ms a reading);
  // the first one with bytes of the body raises the cancel flag.
  PackEmitter record = translation_pack_progress_emitter(sent_.sender());
  // Shared, since copies of the callback have to see one flag and an atomic cannot be copied.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  pack_ = make_pack_handle(
      root(), spec,
      [this, record, cancelled](const records::PackProgress& p) {
        // The first report of the phase has zero bytes and would cancel before any of the body was
        // there. exchange() returns the old value, so the cancel is raised once; without that the
        // second run, which uses the same handle and callback, would be cancelled as well.
        if (p.state == records::PackState::Downloading && p.done_bytes > 0 &&
            !cancelled->exchange(true)) {
          pack_->cancel.store(true);
        }
        record(p);
      },
      std::make_shared<corvale::testing::TickingClock>(std::chrono::milliseconds(200)));

  EXPECT_EQ(download(), "PACK_CANCELLED");
  const std::string kept = read_file(in_pack("model.gguf.partial"));
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), model.size());
  // What was kept must be an exact beginning of the file, as the rest is appended to it and the
  // digest covers both.
  EXPECT_TRUE(model.compare(0, kept.size(), kept) == 0);
  EXPECT_TRUE(pack_progress_snapshot(*pack_).resumable);

  // The next run asks for the rest only.
  ASSERT_EQ(download(), "ok");
  // The length is not known in advance, because it depends on how the body was split on its way,
  // so the expected range is built from the size on disk.
  EXPECT_EQ(ranges().back(), "bytes=" + std::to_string(kept.size()) + "-");
  EXPECT_TRUE(read_file(in_pack("model.gguf")) == model);
}

}  // namespace
}  // namespace corvale::translation::testing
