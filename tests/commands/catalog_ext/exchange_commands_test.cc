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

struct ExchangeCommands : testing::CatalogExtFixture {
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

  static std::string quoted(const std::string& text) {
    std::string out;
    json::append_escaped(out, text);
    return out;
  }
  std::string export_to(const std::string& directory) {
    return call("export_catalogue", "{\"directory\":" + quoted(directory) + "}");
  }
};

TEST(ChooseDirectory, TitleOwnerAndAnswers) {
  struct Case {
    const char* name;
    std::string args;
    std::string title;
  };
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
  EXPECT_EQ(f.call("choose_directory"), "err channel closed");
  f.picker->answer = DialogSelection{{DialogEntry{std::nullopt, "sftp://host/x"}}};
  EXPECT_EQ(f.call("choose_directory"), "err not a local path: sftp://host/x");
  f.picker->choose("/tmp/a\xFF\"b");
  EXPECT_EQ(f.call("choose_directory"), "ok \"/tmp/a\xEF\xBF\xBD\\\"b\"");
  EXPECT_EQ(f.call("choose_directory", "{\"title\":3}").rfind("err ", 0), 0u);
  EXPECT_EQ(f.picker->shown, 4);
}

TEST(ExportCatalogue, BlankDirectoryIsRefusedBeforeAnyWork) {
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
  EXPECT_FALSE(fs::exists(fs::path(folder) / "studios"));
}

TEST(ExportCatalogue, LeadingAndTrailingBlanksAreKept) {
  ExchangeCommands f;
  f.fill();
  // Relative folders, resolved in the test's own folder.
  corvale::testing::ScopedCwd cwd(f.dir.path().string());
  const std::string answer = f.export_to("  spaced ");
  EXPECT_NE(answer.find("\"directory\":\"  spaced \"}"), std::string::npos) << answer;
  EXPECT_TRUE(fs::is_directory(f.dir.path() / "  spaced " / "performers"));
  EXPECT_FALSE(fs::exists(f.dir.path() / "spaced"));
}

TEST(ExportCatalogue, FailuresAnswerPlainTexts) {
  ExchangeCommands f;
  f.fill();
  const fs::path file = f.dir.path() / "a-file";
  std::ofstream(file) << "x";
  EXPECT_EQ(f.export_to(file.string()), "err Not a directory");

  ExchangeCommands empty;
  const fs::path unused = empty.dir.path() / "unused";
  EXPECT_NE(empty.export_to(unused.string()).find("\"performers\":0"), std::string::npos);
  EXPECT_FALSE(fs::exists(unused));

  ExchangeCommands closed;
  closed.fill();
  storage::close_storage(closed.storage);
  EXPECT_EQ(closed.export_to((closed.dir.path() / "x").string()), "err storage has shut down");
}

}  // namespace
}  // namespace corvale::commands
