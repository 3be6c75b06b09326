// The exchange commands: the folder chooser over a fake picker, and the
// export's argument check, its answer, the folder it writes and its error
// texts.
#include "commands/catalog_ext/exchange_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalog_ext_test_support.h"
#include "fake_picker.h"
#include "json/json.h"
#include "support/scoped_cwd.h"

namespace corvale::commands {
namespace {

namespace fs = std::filesystem;
using testing::FakePicker;

// Drives the folder chooser, the export and the import through the dispatcher. The fixture puts a
// fake picker among the managed objects, where the chooser finds it; a test sets its answer before
// the call and reads afterwards what it was asked. Export and import tests work on folders inside
// the fixture's own directory and check answer text, files and rows. The last test joins both: it
// exports one catalogue, imports the folder into another with the same file paths and compares the
// two as text.
struct ExchangeCommands : testing::CatalogExtFixture {
  // The base is built first, so objects exists here. The picker is shared: the command shows it
  // while the test keeps it to set answers and read last and shown.
  std::shared_ptr<FakePicker> picker = [this] {
    auto p = std::make_shared<FakePicker>();
    objects->manage<DialogProvider>(p);
    return p;
  }();

  // One person and one video with a primary file.
  void fill() {
    testing::exec_write(storage, "INSERT INTO contributor(name,kind) VALUES('Aoi','person')");
    const int64_t root = testing::insert_root(storage, "/lib");
    testing::exec_write(storage,
                        "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms)"
                        " VALUES('video','V','v',0,0)");
    testing::insert_file(storage, root, value("SELECT max(id) FROM media_item"), "v.mp4");
  }

  // append_escaped adds the quotes as well, so tabs, line breaks and quotes in a folder name still
  // give valid JSON.
  static std::string quoted(const std::string& text) {
    std::string out;
    json::append_escaped(out, text);
    return out;
  }
  std::string export_to(const std::string& directory) {
    return call("export_catalogue", "{\"directory\":" + quoted(directory) + "}");
  }
  std::string import_from(const std::string& directory) {
    return call("import_catalogue", "{\"directory\":" + quoted(directory) + "}");
  }

  // The user's facts about every video, one line each, by its file path.
  std::string facts() {
    // One NULL operand makes a whole || chain NULL, and group_concat would then drop that video's
    // line, so nullable columns are wrapped in coalesce. Names stand in for row ids, which may
    // differ between catalogues, and the inner ORDER BY keeps lists in a steady order. A marker
    // reads title@start-end#tag; an open one without a tag gives song@61000-#. Media without a
    // primary file do not appear.
    return text(
        "SELECT coalesce(group_concat(x,char(10)),'') FROM (SELECT "
        "f.display_name||'|'||m.title||'|'||"
        "coalesce(m.rating,'')||'|'||coalesce(m.release_date,'')||'|'||coalesce(m.url,'')||'|'||"
        "m.details||'|'||m.organized||'|'||m.play_count||'|'||m.play_duration_ms||'|'||"
        "coalesce(m.resume_ms,'')||'|'||coalesce((SELECT name FROM organization WHERE "
        "id=m.organization_id),'')||'|'||coalesce((SELECT group_concat(name) FROM (SELECT c.name "
        "FROM media_credit k JOIN contributor c ON c.id=k.contributor_id WHERE k.media_id=m.id "
        "ORDER BY 1)),'')||'|'||coalesce((SELECT group_concat(n) FROM (SELECT t.display_name AS n "
        "FROM manual_tag mt JOIN tag t ON t.id=mt.tag_id WHERE mt.media_id=m.id AND mt.accepted=1 "
        "ORDER BY 1)),'')||'|'||coalesce((SELECT group_concat(k) FROM (SELECT mk.title||'@'||"
        "mk.start_ms||'-'||coalesce(mk.end_ms,'')||'#'||coalesce((SELECT display_name FROM tag "
        "WHERE id=mk.primary_tag_id),'') AS k FROM marker mk WHERE mk.media_id=m.id ORDER BY "
        "mk.start_ms)),'') AS x FROM media_item m JOIN file_entry f ON f.media_id=m.id AND "
        "f.is_primary=1 ORDER BY f.display_name)");
  }
};

TEST(ChooseDirectory, TitleOwnerAndAnswers) {
  struct Case {
    const char* name;
    std::string args;
    std::string title;
  };
  // An absent and a null title both give the default, once named by its constant and once spelled
  // out, which pins its wording. An empty title is kept as given.
  const std::vector<Case> cases = {
      {"no title", "{}", std::string(kChooseDirectoryTitle)},
      {"null title", "{\"title\":null}", "폴더 선택"},
      {"empty title", "{\"title\":\"\"}", ""},
      {"own title", "{\"title\":\"내보낼 폴더\"}", "내보낼 폴더"},
  };
  for (const Case& c : cases) {
    ExchangeCommands f;
    f.picker->choose("/home/u/backup");
    EXPECT_EQ(f.call("choose_directory", c.args), "ok \"/home/u/backup\"") << c.name;
    ASSERT_TRUE(f.picker->last) << c.name;
    EXPECT_EQ(f.picker->last->title, c.title) << c.name;
    EXPECT_EQ(f.picker->last->kind, DialogKind::Folders) << c.name;
    EXPECT_FALSE(f.picker->last->multiple) << c.name;
    EXPECT_TRUE(f.picker->last->filters.empty()) << c.name;
    EXPECT_TRUE(f.picker->last->proposed_name.empty()) << c.name;
  }
}

TEST(ChooseDirectory, CancelClosedChannelAndOddChoices) {
  ExchangeCommands f;
  f.picker->cancel();
  EXPECT_EQ(f.call("choose_directory"), "ok null");
  f.picker->answer.reset();  // the reply is dropped unanswered
  EXPECT_EQ(f.call("choose_directory"), "err DIALOG_CLOSED");
  // An entry with a URI and no path: the command needs a local folder and hands the URI back in
  // the error.
  f.picker->answer = DialogSelection{{DialogEntry{std::nullopt, "sftp://host/x"}}};
  EXPECT_EQ(f.call("choose_directory"), R"(err NOT_LOCAL_PATH {"uri":"sftp://host/x"})");
  // The byte FF is not valid UTF-8 and comes back as U+FFFD, bytes EF BF BD; the quote is escaped.
  f.picker->choose("/tmp/a\xFF\"b");
  EXPECT_EQ(f.call("choose_directory"), "ok \"/tmp/a\xEF\xBF\xBD\\\"b\"");
  EXPECT_EQ(f.call("choose_directory", "{\"title\":3}").rfind("err ", 0), 0u);
  // Cancel, dropped reply, URI and odd bytes make four. The numeric title was refused before the
  // picker was shown.
  EXPECT_EQ(f.picker->shown, 4);
}

TEST(ExportCatalogue, BlankDirectoryIsRefusedBeforeAnyWork) {
  // The last one is U+3000, the ideographic space, so blank covers more than ASCII spaces.
  for (const char* blank : {"", "   ", "\t\n", "\xE3\x80\x80"}) {
    ExchangeCommands f;
    f.fill();
    EXPECT_EQ(f.export_to(blank), "err export_folder_required") << blank;
  }
  ExchangeCommands f;
  EXPECT_EQ(f.call("export_catalogue").rfind("err ", 0), 0u);
}

TEST(ExportCatalogue, WritesTheFolderAndAnswersTheCounts) {
  ExchangeCommands f;
  f.fill();
  const std::string folder = (f.dir.path() / "out").string();
  EXPECT_EQ(f.export_to(folder),
            "ok {\"performers\":1,\"studios\":0,\"tags\":0,\"scenes\":1,\"images\":0,"
            "\"unmatched\":0,\"directory\":" +
                ExchangeCommands::quoted(folder) + "}");
  EXPECT_TRUE(fs::is_regular_file(fs::path(folder) / "performers/Aoi.json"));
  EXPECT_TRUE(fs::exists(fs::path(folder) / "scenes"));
  // A kind with nothing to export gets no folder.
  EXPECT_FALSE(fs::exists(fs::path(folder) / "studios"));
}

TEST(ExportCatalogue, LeadingAndTrailingBlanksAreKept) {
  ExchangeCommands f;
  f.fill();
  // Relative folders, resolved in the test's own folder.
  corvale::testing::ScopedCwd cwd(f.dir.path().string());
  // Blanks decide only whether the argument counts as empty; a folder name with other characters
  // is used as given, its outer blanks included.
  const std::string answer = f.export_to("  spaced ");
  EXPECT_NE(answer.find("\"directory\":\"  spaced \"}"), std::string::npos) << answer;
  EXPECT_TRUE(fs::is_directory(f.dir.path() / "  spaced " / "performers"));
  EXPECT_FALSE(fs::exists(f.dir.path() / "spaced"));
}

TEST(ExportCatalogue, FailuresAnswerTheFoldersWordsOrTheStorageError) {
  ExchangeCommands f;
  f.fill();
  const fs::path file = f.dir.path() / "a-file";
  // The temporary stream is closed at the end of this statement, so the file is in place when the
  // export tries to use its path as a folder.
  std::ofstream(file) << "x";
  EXPECT_EQ(f.export_to(file.string()), R"(err EXCHANGE_WRITE {"path":")" + file.string() +
                                            R"(","cause":"Not a directory"})");

  ExchangeCommands empty;
  const fs::path unused = empty.dir.path() / "unused";
  // With nothing to export the command succeeds with zero counts and leaves the folder uncreated.
  EXPECT_NE(empty.export_to(unused.string()).find("\"performers\":0"), std::string::npos);
  EXPECT_FALSE(fs::exists(unused));

  ExchangeCommands closed;
  closed.fill();
  storage::close_storage(closed.storage);
  EXPECT_EQ(closed.export_to((closed.dir.path() / "x").string()),
            "err STORAGE_ERROR: storage has shut down");
}

TEST(ImportCatalogue, BlankDirectoryIsRefusedBeforeAnyWork) {
  for (const char* blank : {"", "   ", "\t\n", "\xE3\x80\x80"}) {
    ExchangeCommands f;
    EXPECT_EQ(f.import_from(blank), "err import_folder_required") << blank;
  }
  ExchangeCommands f;
  EXPECT_EQ(f.call("import_catalogue").rfind("err ", 0), 0u);
}

TEST(ImportCatalogue, AFileThatDoesNotParseFailsWithItsPathAndWritesNothing) {
  ExchangeCommands f;
  f.fill();
  const fs::path folder = f.dir.path() / "in";
  fs::create_directories(folder / "performers");
  fs::create_directories(folder / "scenes");
  // A good file next to the bad one: its performer must not reach the catalogue either.
  std::ofstream(folder / "performers" / "New.json") << "{\"name\":\"New\"}";
  const fs::path bad = folder / "scenes" / "v.json";
  std::ofstream(bad) << "{\"title\": }";
  const uint64_t generation = f.state.library_generation->load();
  const std::string answer = f.import_from(folder.string());
  // Only the start is compared, since the parser's own message follows the path.
  EXPECT_EQ(answer.rfind(R"(err EXCHANGE_IMPORT {"path":")" + folder.string() + R"(","detail":")" +
                             bad.string() + ": ",
                         0),
            0u)
      << answer;
  // Aoi from fill() is still the only one; New was not written.
  EXPECT_EQ(f.value("SELECT count(*) FROM contributor"), 1);
  EXPECT_EQ(f.state.library_generation->load(), generation);
}

TEST(ImportCatalogue, AnswersTheCountsAndRefreshesTheLibrary) {
  ExchangeCommands f;
  f.fill();
  const fs::path folder = f.dir.path() / "in";
  fs::create_directories(folder / "performers");
  fs::create_directories(folder / "scenes");
  fs::create_directories(folder / "images");
  std::ofstream(folder / "performers" / "Ren.json") << "{\"name\":\"Ren\"}";
  // Matches by path: root /lib and v.mp4 give the video of fill().
  std::ofstream(folder / "scenes" / "v.json")
      << "{\"title\":\"Imported\",\"files\":[\"/lib/v.mp4\"]}";
  std::ofstream(folder / "scenes" / "w.json") << "{\"files\":[\"/lib/none.mp4\"]}";
  // Names the video's file from the images folder. It matches no image, so with w.json it makes
  // the two unmatched.
  std::ofstream(folder / "images" / "v.json") << "{\"files\":[\"/lib/v.mp4\"]}";
  const uint64_t generation = f.state.library_generation->load();
  EXPECT_EQ(f.import_from(folder.string()),
            "ok {\"performers\":1,\"studios\":0,\"tags\":0,\"scenes\":1,\"images\":0,"
            "\"unmatched\":2,\"directory\":\"\"}");
  EXPECT_GT(f.state.library_generation->load(), generation);
  EXPECT_EQ(f.text("SELECT title FROM media_item"), "Imported");
  // A folder with no sub-folders imports nothing and still answers.
  EXPECT_EQ(f.import_from(f.dir.path().string()),
            "ok {\"performers\":0,\"studios\":0,\"tags\":0,\"scenes\":0,\"images\":0,"
            "\"unmatched\":0,\"directory\":\"\"}");

  ExchangeCommands closed;
  storage::close_storage(closed.storage);
  // Import reports a storage failure under its own error with the folder, where export answers
  // STORAGE_ERROR.
  EXPECT_EQ(closed.import_from(folder.string()), R"(err EXCHANGE_IMPORT {"path":")" + folder.string() +
                                                    R"(","detail":"storage has shut down"})");
}

TEST(ImportCatalogue, AnExportedCatalogueImportsIntoAFreshOneWithTheSameFiles) {
  // Two videos and their facts in one catalogue; the same two files in another.
  auto files = [](ExchangeCommands& f) {
    const int64_t root = testing::insert_root(f.storage, "/lib");
    for (const char* name : {"a.mp4", "b.mp4"}) {
      testing::exec_write(f.storage,
                          "INSERT INTO media_item(kind,title,normalized_title,created_ms,"
                          "updated_ms) VALUES('video','untitled','untitled',0,0)");
      testing::insert_file(f.storage, root, f.value("SELECT max(id) FROM media_item"), name);
    }
  };
  ExchangeCommands source;
  files(source);
  testing::exec_write(source.storage,
                      "INSERT INTO organization(name,kind) VALUES('Circle','circle')");
  testing::exec_write(source.storage,
                      "UPDATE media_item SET title='First',rating=80,release_date='2021-03-04',"
                      "url='http://x',details='notes',organized=1,play_count=4,"
                      "play_duration_ms=90000,resume_ms=1500,organization_id=(SELECT id FROM "
                      "organization) WHERE id=1");
  testing::exec_write(source.storage, "UPDATE media_item SET title='Second' WHERE id=2");
  testing::exec_write(source.storage,
                      "INSERT INTO contributor(name,kind) VALUES('Aoi','person'),('Ren','person')");
  testing::exec_write(
      source.storage,
      "INSERT INTO media_credit(media_id,contributor_id,role) VALUES(1,1,'performer'),"
      "(2,1,'performer'),(2,2,'performer')");
  // Calm becomes tag 1 and Chorus tag 2. Chorus is used by a marker alone, not by a video
  // directly, so the round trip has to carry it through the marker.
  testing::exec_write(source.storage,
                      "INSERT INTO tag(namespace,canonical_key,display_name) VALUES('user','calm',"
                      "'Calm'),('user','chorus','Chorus')");
  testing::exec_write(
      source.storage,
      "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) VALUES(1,1,1,1)");
  testing::exec_write(source.storage,
                      "INSERT INTO marker(media_id,title,start_ms,end_ms,primary_tag_id) VALUES"
                      "(1,'intro',0,2000,2),(1,'song',61000,NULL,NULL)");
  const fs::path folder = source.dir.path() / "exchange";
  ASSERT_EQ(source.export_to(folder.string()).rfind("ok ", 0), 0u);

  ExchangeCommands target;
  files(target);
  EXPECT_EQ(target.import_from(folder.string()),
            "ok {\"performers\":2,\"studios\":1,\"tags\":2,\"scenes\":2,\"images\":0,"
            "\"unmatched\":0,\"directory\":\"\"}");
  EXPECT_EQ(target.facts(), source.facts());
  // Equal texts alone would also pass if both sides had lost the same facts, so the expected text
  // is written out. In the second line the run of bars after the title is an unset rating, date,
  // url and details, followed by three zeros.
  EXPECT_EQ(target.facts(),
            "a.mp4|First|80|2021-03-04|http://x|notes|1|4|90000|1500|Circle|Aoi|Calm|"
            "intro@0-2000#Chorus,song@61000-#\n"
            "b.mp4|Second|||||0|0|0|||Aoi,Ren||");

  // Importing the same folder again changes none of the facts.
  ASSERT_EQ(target.import_from(folder.string()).rfind("ok ", 0), 0u);
  // Play counts are set, not added: a.mp4 stays at 4 rather than going to 8, and its markers are
  // not doubled.
  EXPECT_EQ(target.facts(), source.facts());
}

}  // namespace
}  // namespace corvale::commands
