// The analysis run: its signature, the choice of works, the skip check and
// what a run leaves in a real catalogue over a generated library on disk,
// a failing work in a run that stops and in the background runs that go on.
#include "organize/analyze/run.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/clock.h"
#include "catalog/startup_pass.h"
#include "organize/analyze/gather.h"
#include "runtime/runtime.h"
#include "scan/path_blob.h"
#include "storage/storage.h"
#include "support/await_task.h"
#include "support/files.h"
#include "support/hash_oracles.h"
#include "support/sql_literals.h"
#include "support/storage_errors.h"
#include "support/temp_dir.h"
#include "support/writer_sql.h"

namespace corvale::organize::analyze {
namespace {

using namespace std::string_literals;
using corvale::testing::await_on_runtime;
using corvale::testing::b3sum_of;
using corvale::testing::sql_blob;
using corvale::testing::sql_text;
using corvale::testing::storage_error_text;
using storage::StorageError;

// ---------------------------------------------------------------------------
// The signature of a reading.

WorkReading titled(const std::string& title) {
  WorkReading r;
  r.title = title;
  return r;
}

TEST(AnalysisSignature, IsTheFirst32HexOfBlake3OverEveryPartInOrderEachEndedByAZeroByte) {
  struct Case {
    const char* name;
    WorkReading reading;
    std::string bytes;  // what b3sum is given
  };
  WorkReading all;
  all.title = "T";
  all.work_folder_names = {"wf1", "wf2"};
  all.outer_folder_names = {"of"};
  all.file_stems = {"01", "02"};
  all.ocr_texts = {"ocr"};
  all.signature_lines = {"readme.txt:12:34"};
  all.artist_tags = {{"TPE1", "声優A", "01.mp3"}, {"TPE2", "B", "02.mp3"}};
  all.known_circles = {"A", "B"};
  // Neither the texts, nor the product codes, nor the work id enter.
  all.texts = {{"readme.txt", "CV：山田花子"}};
  all.work_id = 99;
  const Case cases[] = {
      {"title only", titled("abc"), "organize-v2\0abc\0"s},
      {"empty title", WorkReading{}, "organize-v2\0\0"s},
      {"every part", all,
       "organize-v2\0T\0wf1\0wf2\0of\0"
       "01\0"
       "02\0ocr\0readme.txt:12:34\0TPE1=声優A\0TPE2=B\0A\0B\0"s},
  };
  for (const Case& c : cases) {
    const std::string sig = analysis_signature(c.reading);
    EXPECT_EQ(sig.size(), 32u) << c.name;
    EXPECT_EQ(sig, b3sum_of(c.bytes).substr(0, 32)) << c.name;
  }
  EXPECT_EQ(cases[0].bytes.size(), 16u);
}

TEST(AnalysisSignature, ANameCountsTheSameInWhicheverListItStandsAndTagFileNamesDoNotCount) {
  struct Case {
    const char* name;
    std::function<void(WorkReading&)> a, b;
    bool same;
  };
  const Case cases[] = {
      {"work folder X vs file stem X", [](WorkReading& r) { r.work_folder_names = {"X"}; },
       [](WorkReading& r) { r.file_stems = {"X"}; }, true},
      {"outer folder X vs OCR text X", [](WorkReading& r) { r.outer_folder_names = {"X"}; },
       [](WorkReading& r) { r.ocr_texts = {"X"}; }, true},
      {"tag file name",
       [](WorkReading& r) {
         r.artist_tags = {{"TPE1", "A", "01.mp3"}};
       },
       [](WorkReading& r) {
         r.artist_tags = {{"TPE1", "A", "other.flac"}};
       },
       true},
      {"text body",
       [](WorkReading& r) {
         r.texts = {{"a.txt", "one"}};
       },
       [](WorkReading& r) {
         r.texts = {{"a.txt", "two"}};
       },
       true},
      {"two names vs one joined",
       [](WorkReading& r) {
         r.file_stems = {"a", "b"};
       },
       [](WorkReading& r) { r.file_stems = {"ab"}; }, false},
      {"order of stems",
       [](WorkReading& r) {
         r.file_stems = {"a", "b"};
       },
       [](WorkReading& r) {
         r.file_stems = {"b", "a"};
       },
       false},
      {"tag name",
       [](WorkReading& r) {
         r.artist_tags = {{"TPE1", "A", "f"}};
       },
       [](WorkReading& r) {
         r.artist_tags = {{"TPE2", "A", "f"}};
       },
       false},
      {"signature line", [](WorkReading& r) { r.signature_lines = {"r.txt:1:2"}; },
       [](WorkReading& r) { r.signature_lines = {"r.txt:1:3"}; }, false},
      {"known circle", [](WorkReading& r) { r.known_circles = {}; },
       [](WorkReading& r) { r.known_circles = {"C"}; }, false},
  };
  for (const Case& c : cases) {
    WorkReading a = titled("t"), b = titled("t");
    c.a(a);
    c.b(b);
    EXPECT_EQ(analysis_signature(a) == analysis_signature(b), c.same) << c.name;
  }
}

TEST(SortedUnique, SortsByBytesAPrefixFirstAndDropsRepeats) {
  EXPECT_EQ(sorted_unique({"B", "A", "B"}), (std::vector<std::string>{"A", "B"}));
  // "é" is C3 A9, above every ASCII byte; "ab" follows its prefix "a".
  EXPECT_EQ(sorted_unique({"é", "ab", "b", "a", "ab", "Z"}),
            (std::vector<std::string>{"Z", "a", "ab", "b", "é"}));
  EXPECT_EQ(sorted_unique({}), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// A catalogue in a temporary folder and a library of works on disk.

// A minimal ID3v2.3 tag with one Latin-1 TPE1 frame, then a few audio bytes.
std::string tagged_mp3(const std::string& artist) {
  const std::string body = "\0"s + artist;
  const uint32_t n = uint32_t(body.size());
  const std::string frame =
      "TPE1"s + char(n >> 24) + char(n >> 16) + char(n >> 8) + char(n) + "\0\0"s + body;
  const uint32_t t = uint32_t(frame.size());
  return "ID3\x03\0\0"s + char((t >> 21) & 0x7F) + char((t >> 14) & 0x7F) + char((t >> 7) & 0x7F) +
         char(t & 0x7F) + frame + std::string(64, '\xFF');
}
std::string untagged_mp3() { return std::string(256, '\xFF'); }

// One file of a work: its name inside the work folder and its bytes;
// `primary` files get a media item and a file entry, the others are only on
// disk (the readmes).
struct WorkFile {
  std::string name;
  std::string bytes;
  bool primary = true;
};

class RunCatalogue : public ::testing::Test {
 public:
  RunCatalogue() : clock_(std::make_shared<ManualClock>()), storage_(open_in(dir_, clock_)) {
    std::filesystem::create_directories(library());
    root_ = add_root(library());
  }

  std::string library() const { return dir_ / "lib"; }
  void exec(const std::string& sql) { corvale::testing::writer_exec(storage_, sql); }
  int64_t insert(const std::string& sql) { return corvale::testing::writer_insert(storage_, sql); }
  int64_t query_int(const std::string& sql) {
    return corvale::testing::writer_query_int64(storage_, sql);
  }
  std::string query_text(const std::string& sql) {
    return corvale::testing::writer_query_text(storage_, sql);
  }

  int64_t add_root(const std::string& path) {
    return insert("INSERT INTO library_root(native_path,path_key,display_name) VALUES(" +
                  sql_blob(scan::encode_path_blob(path)) + "," +
                  sql_blob(scan::encode_path_blob(path)) + ",'lib')");
  }

  // A work "<code> <title>" in its own folder of the library, with its
  // product code; its audio files are present primary files of `root`.
  int64_t add_work(const std::string& title, int n, const std::vector<WorkFile>& files,
                   int64_t root = 0) {
    const std::string code = "RJ0" + std::to_string(1000000 + n);
    const std::string folder = code + " " + title;
    const int64_t w = insert("INSERT INTO work(title,rj_code) VALUES(" + sql_text(title) + "," +
                             sql_text(code) + ")");
    for (const WorkFile& f : files) {
      const std::string rel = folder + "/" + f.name;
      std::filesystem::create_directories((std::filesystem::path(library()) / rel).parent_path());
      corvale::testing::write_file(library() + "/" + rel, f.bytes);
      if (!f.primary) continue;
      const int64_t m = insert(
          "INSERT INTO media_item(work_id,kind,role,title,normalized_title,created_ms,updated_ms) "
          "VALUES(" +
          std::to_string(w) + ",'audio','track','t','t',1,1)");
      const std::string blob = sql_blob(scan::encode_path_blob(rel));
      exec(
          "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
          "mtime_ns,revision,state,is_primary) VALUES(" +
          std::to_string(m) + "," + std::to_string(root ? root : root_) + "," + blob + "," + blob +
          ",'d',1,1,1,'present',1)");
    }
    folders_[w] = library() + "/" + folder;
    return w;
  }
  // A work with one untagged track and nothing else to read.
  int64_t plain_work(int n) { return add_work("plain", n, {{"01.mp3", untagged_mp3()}}); }
  // A work with one untagged track and a readme naming a voice actor.
  int64_t credited_work(int n) {
    return add_work("credited", n,
                    {{"01.mp3", untagged_mp3()}, {"readme.txt", "CV：山田花子\n", false}});
  }
  const std::string& folder_of(int64_t w) { return folders_[w]; }

  Result<AnalysisSummary, StorageError> run(std::optional<std::vector<int64_t>> ids,
                                            bool force = false) {
    return await_on_runtime(analyze(storage_, std::move(ids), force));
  }
  AnalysisSummary run_ok(std::optional<std::vector<int64_t>> ids, bool force = false) {
    auto r = run(std::move(ids), force);
    EXPECT_TRUE(r.ok()) << storage_error_text(r.error());
    return r.ok() ? *r : AnalysisSummary{999, 999, 999, 999};
  }
  std::string stored_signature(int64_t w) {
    return query_text("SELECT coalesce((SELECT signature FROM work_organized WHERE work_id=" +
                      std::to_string(w) + "),'')");
  }
  int64_t evidence_rows(int64_t w) {
    return query_int("SELECT count(*) FROM work_evidence WHERE work_id=" + std::to_string(w));
  }
  // A fault in the evidence write of work `w`: its signature cannot be stored.
  void fail_writes_of(int64_t w) {
    exec("CREATE TRIGGER fail_write BEFORE INSERT ON work_organized WHEN NEW.work_id=" +
         std::to_string(w) + " BEGIN SELECT RAISE(ABORT,'injected write fault'); END");
  }

  // The labels of the read leases taken since the last call.
  std::vector<std::string> take_lease_labels() {
    std::vector<std::string> labels;
    {
      std::ifstream log(storage_.read_pool()->reads_log_path());
      std::string line;
      while (std::getline(log, line)) labels.push_back(line.substr(line.rfind(' ') + 1));
    }
    std::filesystem::remove(storage_.read_pool()->reads_log_path());
    return labels;
  }

 private:
  static storage::Storage open_in(const corvale::testing::TempDir& dir,
                                  std::shared_ptr<ManualClock> clock) {
    storage::StorageConfig config;
    config.read_connections = 2;
    // Every lease is written to the reads log: the tests read its labels.
    config.slow_read_threshold = std::chrono::milliseconds(0);
    // The monotonic time stands still, so no write outlives its budget on a
    // loaded machine; the budget itself is the run's own.
    config.clock = std::move(clock);
    auto s = storage::open_storage(dir / "catalog.sqlite", config);
    if (!s.ok()) throw std::runtime_error("open_storage: " + storage::to_string(s.error()));
    return std::move(s).value();
  }

  corvale::testing::TempDir dir_;
  std::map<int64_t, std::string> folders_;

 public:
  std::shared_ptr<ManualClock> clock_;
  storage::Storage storage_;
  int64_t root_ = 0;
};

const std::string kLive = "corvale::organize::analyze::analyze";
const std::string kGather = "corvale::organize::analyze::gather";
const std::string kSkipCheck = "corvale::organize::analyze::analyze_work";
const std::string kRootWorks = "corvale::organize::analyze::analyze_root";

// ---------------------------------------------------------------------------
// Which works a run takes.

TEST_F(RunCatalogue, IdsOfZeroOrBelowAndAnEmptyListGiveZerosWithoutAnyCatalogueRead) {
  plain_work(1);
  take_lease_labels();
  const std::vector<int64_t> lists[] = {{0, -3}, {}, {-1}, {0}};
  for (const auto& ids : lists) {
    EXPECT_EQ(run_ok(ids), AnalysisSummary{});
    EXPECT_EQ(take_lease_labels(), std::vector<std::string>{}) << ids.size();
  }
}

TEST_F(RunCatalogue, KeepsPositiveIdsInTheirOrderWithRepeatsAndStopsAfter100000) {
  struct Case {
    const char* name;
    std::vector<int64_t> given;
    std::vector<int64_t> reached;
  };
  std::vector<int64_t> many, first;
  for (int64_t i = 100005; i >= 1; --i) many.push_back(i);
  first.assign(many.begin(), many.begin() + 100000);
  std::vector<int64_t> with_gaps = many;
  with_gaps.insert(with_gaps.begin() + 10, {0, -7});
  const Case cases[] = {
      {"mixed", {5, 0, 5, -1, 2, 9}, {5, 5, 2, 9}},
      {"100005 ids", many, first},
      {"dropped ids do not count towards the limit", with_gaps, first},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> reached;
    RunOptions options;
    // Even ids are analysed with 2 applied and 1 suggested, odd ones skipped.
    options.work_step =
        [&reached](int64_t id) -> asio::awaitable<Result<WorkOutcome, StorageError>> {
      reached.push_back(id);
      if (id % 2 == 0) co_return WorkOutcome{Analysed{2, 1}};
      co_return WorkOutcome{Skipped{}};
    };
    auto summary = await_on_runtime(analyze(storage_, c.given, std::move(options)));
    ASSERT_TRUE(summary.ok()) << c.name;
    uint64_t even = 0;
    for (int64_t id : c.reached) even += id % 2 == 0;
    EXPECT_EQ(*summary, (AnalysisSummary{even, c.reached.size() - even, 2 * even, even})) << c.name;
    EXPECT_EQ(reached, c.reached) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Runs over a real catalogue.

TEST_F(RunCatalogue, CountsAnalysedSkippedAndMissingWorksWithAndWithoutForce) {
  struct Case {
    const char* name;
    bool analysed_before;  // the work was analysed by an earlier run
    bool missing;          // the id has no work row
    bool force;
    AnalysisSummary twice;  // the run over [w, w]
  };
  const Case cases[] = {
      {"unchanged analysed work", true, false, false, {0, 2, 0, 0}},
      {"never analysed: the second pass finds the first one's signature",
       false,
       false,
       false,
       {1, 1, 1, 0}},
      {"forced: both passes write", true, false, true, {2, 0, 0, 0}},
      {"forced, never analysed", false, false, true, {2, 0, 1, 0}},
      {"missing id", false, true, false, {0, 2, 0, 0}},
      {"missing id, forced", false, true, true, {0, 2, 0, 0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const int64_t w = c.missing ? 100000 + n : credited_work(++n);
    if (c.analysed_before) {
      EXPECT_EQ(run_ok(std::vector<int64_t>{w}).works, 1u) << c.name;
    }
    EXPECT_EQ(run_ok(std::vector<int64_t>{w, w}, c.force), c.twice) << c.name;
  }
}

TEST_F(RunCatalogue, NullIdsTakeEveryLiveWorkAscendingAndNoLiveWorkGivesZeros) {
  EXPECT_EQ(run_ok(std::nullopt), AnalysisSummary{});
  // A work without files, and one whose only file is gone, are not live.
  insert("INSERT INTO work(title) VALUES('no files')");
  const int64_t gone = plain_work(1);
  exec(
      "UPDATE file_entry SET state='missing' WHERE media_id IN (SELECT id FROM media_item WHERE "
      "work_id=" +
      std::to_string(gone) + ")");
  take_lease_labels();
  EXPECT_EQ(run_ok(std::nullopt), AnalysisSummary{});
  EXPECT_EQ(take_lease_labels(), std::vector<std::string>{kLive});

  const int64_t a = plain_work(2);
  const int64_t b = credited_work(3);
  auto ids = await_on_runtime(live_work_ids(storage_));
  ASSERT_TRUE(ids.ok()) << storage_error_text(ids.error());
  EXPECT_EQ(*ids, (std::vector<int64_t>{a, b}));
  EXPECT_EQ(take_lease_labels(),
            std::vector<std::string>{"corvale::organize::analyze::live_work_ids"});
  EXPECT_EQ(run_ok(std::nullopt), (AnalysisSummary{2, 0, 1, 0}));
  EXPECT_FALSE(stored_signature(a).empty());
  EXPECT_FALSE(stored_signature(b).empty());
  EXPECT_EQ(stored_signature(gone), "");
}

TEST_F(RunCatalogue, AWorkWithNothingToExtractIsWrittenWithNoEvidenceAndSkippedNextTime) {
  const int64_t w = plain_work(1);
  EXPECT_EQ(run_ok(std::vector<int64_t>{w}), (AnalysisSummary{1, 0, 0, 0}));
  EXPECT_EQ(evidence_rows(w), 0);
  EXPECT_EQ(stored_signature(w).size(), 32u);
  EXPECT_EQ(run_ok(std::vector<int64_t>{w}), (AnalysisSummary{0, 1, 0, 0}));
}

TEST_F(RunCatalogue, TheKnownCirclesAreReadOnlyForAWorkWithArtistTags) {
  struct Case {
    const char* name;
    std::string track;
    std::vector<std::string> leases;  // of one run over [w], never analysed
  };
  const Case cases[] = {
      {"no tag records", untagged_mp3(), {kGather, kSkipCheck}},
      {"a TPE1 tag", tagged_mp3("Someone"), {kGather, kGather, kSkipCheck}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const int64_t w = add_work("t", ++n, {{"01.mp3", c.track}});
    take_lease_labels();
    EXPECT_EQ(run_ok(std::vector<int64_t>{w}).works, 1u) << c.name;
    EXPECT_EQ(take_lease_labels(), c.leases) << c.name;
    // Forced: no skip check.
    run_ok(std::vector<int64_t>{w}, true);
    std::vector<std::string> forced = c.leases;
    forced.pop_back();
    EXPECT_EQ(take_lease_labels(), forced) << c.name;
  }
}

TEST_F(RunCatalogue, TheStoredSignatureHoldsTheKnownCirclesSortedOnce) {
  // Both circles are named by the tag; the catalogue knows B twice (an
  // organization and another work's circle value) and A once.
  exec("INSERT INTO organization(name,kind) VALUES('B','circle'),('A','circle')");
  const int64_t other = plain_work(9);
  exec(
      "INSERT INTO work_evidence(work_id,field,value,value_key,source,confidence_bp,status,"
      "detail,updated_ms) VALUES(" +
      std::to_string(other) + ",'circle','B','b','folder',5000,'suggested','',1)");
  const int64_t w = add_work("t", 1, {{"01.mp3", tagged_mp3("B/A/Nobody")}});
  ASSERT_EQ(run_ok(std::vector<int64_t>{w}).works, 1u);

  auto gathered = await_on_runtime(gather_work(storage_, w));
  ASSERT_TRUE(gathered.ok() && *gathered);
  auto reading = read_work_files((*gathered)->inputs);
  ASSERT_TRUE(reading.ok());
  ASSERT_FALSE(reading->artist_tags.empty());
  reading->known_circles = {"A", "B"};
  EXPECT_EQ(stored_signature(w), analysis_signature(*reading));
  reading->known_circles = {"B", "A"};
  EXPECT_NE(stored_signature(w), analysis_signature(*reading));
}

TEST_F(RunCatalogue, AChangedInputMakesTheNextRunAnalyseTheWorkAgain) {
  struct Case {
    const char* name;
    std::function<void(RunCatalogue&, int64_t)> change;
    uint64_t analysed;  // by the run after the change
  };
  const Case cases[] = {
      {"nothing", [](RunCatalogue&, int64_t) {}, 0},
      {"a read text file grows",
       [](RunCatalogue& t, int64_t w) {
         corvale::testing::write_file(t.folder_of(w) + "/readme.txt", "CV：山田花子\nmore\n");
       },
       1},
      {"a read text file's modification time",
       [](RunCatalogue& t, int64_t w) {
         const struct timespec times[2] = {{1000, 0}, {1000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, (t.folder_of(w) + "/readme.txt").c_str(), times, 0), 0);
       },
       1},
      {"a new organization under a tag artist's key",
       [](RunCatalogue& t, int64_t) {
         t.exec("INSERT INTO organization(name,kind) VALUES('ＣＩＲＣＬＥ Ｘ','circle')");
       },
       1},
      {"a new organization under another key",
       [](RunCatalogue& t, int64_t) {
         t.exec("INSERT INTO organization(name,kind) VALUES('Unrelated','circle')");
       },
       0},
      {"the title",
       [](RunCatalogue& t, int64_t w) {
         t.exec("UPDATE work SET title='renamed' WHERE id=" + std::to_string(w));
       },
       1},
  };
  int n = 0;
  for (const Case& c : cases) {
    const int64_t w = add_work(
        "t", ++n, {{"01.mp3", tagged_mp3("circle x")}, {"readme.txt", "CV：山田花子\n", false}});
    const struct timespec times[2] = {{500, 0}, {500, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder_of(w) + "/readme.txt").c_str(), times, 0), 0);
    ASSERT_EQ(run_ok(std::vector<int64_t>{w}).works, 1u) << c.name;
    ASSERT_EQ(run_ok(std::vector<int64_t>{w}).skipped, 1u) << c.name;
    c.change(*this, w);
    EXPECT_EQ(run_ok(std::vector<int64_t>{w}).works, c.analysed) << c.name;
    exec("DELETE FROM organization WHERE name IN ('ＣＩＲＣＬＥ Ｘ','Unrelated')");
  }
}

// ---------------------------------------------------------------------------
// A failing work.

class FailingThirdWork : public RunCatalogue {
 public:
  FailingThirdWork() {
    for (int i = 1; i <= 5; ++i) works_.push_back(credited_work(i));
    fail_writes_of(works_[2]);
  }
  void expect_written(const std::vector<bool>& written) {
    for (size_t i = 0; i < works_.size(); ++i) {
      EXPECT_EQ(stored_signature(works_[i]).size(), written[i] ? 32u : 0u) << "work " << i + 1;
      EXPECT_EQ(evidence_rows(works_[i]) > 0, bool(written[i])) << "work " << i + 1;
    }
  }
  std::vector<int64_t> works_;
};

TEST_F(FailingThirdWork, ARunStopsAtTheFailingWriteKeepingWhatTheWorksBeforeItWrote) {
  for (const bool given : {false, true}) {
    auto r = given ? run(works_) : run(std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(storage_error_text(r.error()).find("injected write fault"), std::string::npos)
        << storage_error_text(r.error());
    expect_written({true, true, false, false, false});
  }
  // The works written before are skipped now.
  exec("DROP TRIGGER fail_write");
  EXPECT_EQ(run_ok(std::nullopt), (AnalysisSummary{3, 2, 3, 0}));
}

TEST_F(FailingThirdWork, BackgroundRunsLogTheFailedWorkOnceAndGoOnWithTheRest) {
  struct Outcome {
    std::vector<std::string> lines;
    int published = 0;
  };
  struct Case {
    const char* name;
    std::function<Outcome(FailingThirdWork&)> run;
  };
  const Case cases[] = {
      {"after a root scan",
       [](FailingThirdWork& t) {
         auto out = std::make_shared<Outcome>();
         BackgroundHooks hooks;
         hooks.publish_library_progress = [out] { ++out->published; };
         hooks.log = [out](std::string_view line) { out->lines.emplace_back(line); };
         await_on_runtime(analyze_root(t.storage_, t.root_, std::move(hooks)));
         return *out;
       }},
      {"the start-up pass",
       [](FailingThirdWork& t) {
         auto out = std::make_shared<Outcome>();
         catalog::StartupPassHooks hooks;
         storage::Storage storage = t.storage_;
         hooks.analyze = [storage, out]() -> Result<catalog::AnalysisCounts, StorageError> {
           auto summary = TRY(wait_for_background_analysis(
               storage, std::nullopt,
               [out](std::string_view line) { out->lines.emplace_back(line); }));
           return catalog::AnalysisCounts{summary.works, summary.skipped, summary.applied,
                                          summary.suggested};
         };
         hooks.publish_library_progress = [out] { ++out->published; };
         hooks.log = [out](std::string_view line) { out->lines.emplace_back(line); };
         catalog::run_startup_catalog_pass(t.storage_, hooks);
         return *out;
       }},
  };
  for (const Case& c : cases) {
    const Outcome out = c.run(*this);
    ASSERT_EQ(out.lines.size(), 1u) << c.name;
    EXPECT_EQ(out.lines[0].rfind(
                  "organizer analysis: work " + std::to_string(works_[2]) + " failed: ", 0),
              0u)
        << out.lines[0];
    EXPECT_NE(out.lines[0].find("injected write fault"), std::string::npos) << out.lines[0];
    EXPECT_EQ(out.published, 1) << c.name;
    expect_written({true, true, false, true, true});
    exec("DELETE FROM work_organized; DELETE FROM work_evidence");
  }
}

// ---------------------------------------------------------------------------
// The run after a root scan.

TEST_F(RunCatalogue, AfterARootScanOnlyARunThatAnalysedAWorkPublishes) {
  const int64_t other_root = add_root(library() + "-other");
  const int64_t a = plain_work(1);
  const int64_t b = credited_work(2);
  const int64_t elsewhere = add_work("elsewhere", 3, {{"01.mp3", untagged_mp3()}}, other_root);
  int published = 0;
  auto root_run = [&](int64_t root) {
    BackgroundHooks hooks;
    hooks.publish_library_progress = [&published] { ++published; };
    hooks.log = [](std::string_view line) { ADD_FAILURE() << line; };
    take_lease_labels();
    await_on_runtime(analyze_root(storage_, root, std::move(hooks)));
    return take_lease_labels();
  };
  root_run(root_);
  EXPECT_EQ(published, 1);
  EXPECT_EQ(stored_signature(a).size(), 32u);
  EXPECT_EQ(stored_signature(b).size(), 32u);
  EXPECT_EQ(stored_signature(elsewhere), "");
  // Unchanged works without tags: everything is skipped, nothing published.
  EXPECT_EQ(root_run(root_),
            (std::vector<std::string>{kRootWorks, kGather, kSkipCheck, kGather, kSkipCheck}));
  EXPECT_EQ(published, 1);
  // A root without linked works reads nothing further.
  const int64_t empty_root = add_root(library() + "-empty");
  EXPECT_EQ(root_run(empty_root), std::vector<std::string>{kRootWorks});
  EXPECT_EQ(published, 1);
  // One changed work: one publication.
  exec("UPDATE work SET title='renamed' WHERE id=" + std::to_string(a));
  root_run(root_);
  EXPECT_EQ(published, 2);
}

}  // namespace
}  // namespace corvale::organize::analyze
