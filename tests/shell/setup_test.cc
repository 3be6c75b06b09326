#include "shell/setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "shell/descriptors.h"
#include "shell/tray_toggle.h"
#include "storage/migrations.h"
#include "support/scoped_env.h"

namespace corvale::shell {
namespace {

namespace fs = std::filesystem;

struct NullSink : EventSink {
  void emit(std::string_view, std::string) override {}
};

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("corvale-setup-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    env_.data_dir = (root_ / "data" / "com.quillory.organizer").string();
    env_.resource_dir = (root_ / "res").string();
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
  SetupEnvironment env_;
  NullSink sink_;
  std::vector<std::string> log_;
  SetupLog log() {
    return [this](const std::string& line) { log_.push_back(line); };
  }
};

TEST_F(SetupTest, FreshFolderGetsCatalogueAtTheLastVersionAndPrivateFolder) {
  bool backend_made = false;
  BackendFactory factory = [&](const storage::Storage&, const SetupEnvironment&,
                               EventSink&) -> Result<DesktopBackend, Error> {
    backend_made = true;
    return DesktopBackend{};
  };
  auto outcome = run_desktop_setup(env_, factory, {}, sink_, log());
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_FALSE(outcome->already_running);
  EXPECT_TRUE(backend_made);
  struct stat st {};
  ASSERT_EQ(::stat(env_.data_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((fs::path(env_.data_dir) / "catalog.sqlite").c_str(), &db,
                            SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st2 = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st2, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st2), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st2, 0), corvale::storage::kSupportedSchemaVersion);
  sqlite3_finalize(st2);
  sqlite3_close(db);
}

TEST_F(SetupTest, SecondEngineOnTheSameFolderIsAlreadyRunning) {
  auto first = run_desktop_setup(env_, nullptr, {}, sink_, log());
  ASSERT_TRUE(first.ok());
  bool started = false;
  std::vector<BackgroundService> services{
      {"analysis", [&](const ServiceContext&) -> Result<void, Error> {
         started = true;
         return {};
       }}};
  auto second = run_desktop_setup(env_, nullptr, services, sink_, log());
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->already_running);
  EXPECT_FALSE(started);
  first->storage.reset();
  auto third = run_desktop_setup(env_, nullptr, services, sink_, log());
  ASSERT_TRUE(third.ok());
  EXPECT_FALSE(third->already_running);
  EXPECT_TRUE(started);
}

TEST_F(SetupTest, ServicesNotBuiltAreLoggedAndFailuresStopSetUp) {
  std::vector<std::string> seen;
  std::vector<BackgroundService> services{
      {"semantic", nullptr}, {"generate", [&](const ServiceContext& c) -> Result<void, Error> {
                                seen = {c.models_manifest, c.semantic_config, c.vectors_dir};
                                return c.models_manifest.empty() ? Err{Error{"no manifest"}}
                                                                 : Result<void, Error>{};
                              }}};
  auto ok = run_desktop_setup(env_, nullptr, services, sink_, log());
  ASSERT_TRUE(ok.ok());
  // The manifest, semantic.json beside it and the vector tables' folder.
  EXPECT_EQ(seen, (std::vector<std::string>{env_.resource_dir + "/ai/models.json",
                                            env_.resource_dir + "/ai/semantic.json",
                                            env_.data_dir + "/vectors"}));
  EXPECT_NE(std::find(log_.begin(), log_.end(),
                      "service semantic: not built into this version, not started"),
            log_.end());
  ok->storage.reset();
  services.push_back(
      {"store", [](const ServiceContext&) -> Result<void, Error> { return Err{Error{"boom"}}; }});
  auto failed = run_desktop_setup(env_, nullptr, services, sink_, log());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "store: boom");
}

TEST_F(SetupTest, BackendErrorFailsSetUp) {
  BackendFactory factory = [](const storage::Storage&, const SetupEnvironment&,
                              EventSink&) -> Result<DesktopBackend, Error> {
    return Err{Error{"preview-cache: permission denied"}};
  };
  auto outcome = run_desktop_setup(env_, factory, {}, sink_, log());
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message, "preview-cache: permission denied");
}

TEST_F(SetupTest, ModelsManifestAndSemanticConfig) {
  EXPECT_EQ(models_manifest_path(env_), env_.resource_dir + "/ai/models.json");
  fs::create_directories(env_.data_dir);
  // Anything named models.json in the data folder is taken, even a folder.
  fs::create_directory(fs::path(env_.data_dir) / "models.json");
  EXPECT_EQ(models_manifest_path(env_), env_.data_dir + "/models.json");
  fs::remove(fs::path(env_.data_dir) / "models.json");
  std::ofstream(fs::path(env_.data_dir) / "models.json") << "{}";
  EXPECT_EQ(models_manifest_path(env_), env_.data_dir + "/models.json");
  env_.models_env = "";
  EXPECT_EQ(models_manifest_path(env_), "");
  EXPECT_EQ(semantic_config_path("", "/res"), "/res/semantic.json");
  EXPECT_EQ(semantic_config_path("/", "/res"), "/res/semantic.json");
  EXPECT_EQ(semantic_config_path("models.json", "/res"), "/res/semantic.json");
  EXPECT_EQ(semantic_config_path("/opt/m/models.json", "/res"), "/opt/m/semantic.json");
}

TEST_F(SetupTest, ARefusedModelsVariableIsReportedAndCountsAsUnset) {
  const struct {
    const char* value;
    std::optional<std::string> taken;
  } cases[] = {
      {"/opt/ai/models.json", "/opt/ai/models.json"},
      {"/models.json", std::nullopt},
      {"models.json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    corvale::testing::ScopedEnv models("QUILLORY_MODELS", c.value);
    auto env = desktop_environment();
    ASSERT_TRUE(env.ok()) << env.error().message;
    EXPECT_EQ(env->models_env, c.taken) << c.value;
    EXPECT_EQ(env->models_env_refusal.has_value(), !c.taken) << c.value;
  }

  env_.models_env_refusal = "QUILLORY_MODELS names a manifest in the root folder: /models.json";
  auto outcome = run_desktop_setup(env_, nullptr, {}, sink_, log());
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(outcome->models_manifest, env_.resource_dir + "/ai/models.json");
  EXPECT_NE(std::find(log_.begin(), log_.end(),
                      "QUILLORY_MODELS names a manifest in the root folder: /models.json; ignored"),
            log_.end());
}

TEST(DescriptorsTest, EveryDescriptorBecomesCloseOnExec) {
  int fd = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_GE(mark_descriptors_close_on_exec(), 1);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(mark_descriptors_close_on_exec(), 0);
  ::close(fd);
}

TEST(TrayToggleTest, HideWhenShownElseRestore) {
  EXPECT_EQ(tray_toggle_action(true, false), TrayAction::kHide);
  EXPECT_EQ(tray_toggle_action(true, std::nullopt), TrayAction::kHide);
  EXPECT_EQ(tray_toggle_action(true, true), TrayAction::kRestore);
  EXPECT_EQ(tray_toggle_action(false, false), TrayAction::kRestore);
  EXPECT_EQ(tray_toggle_action(std::nullopt, std::nullopt), TrayAction::kRestore);
}

}  // namespace
}  // namespace corvale::shell
