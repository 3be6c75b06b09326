// Every command's answer, as the program's command layer writes it over a
// small library, fits the answer type that the interface's command table
// (ui/src/ipc/command-table.json) declares for it: the member names, their
// kinds, optional and required members, arrays and tuples. A handler that
// renames, drops or retypes a member, or a table edit the handlers do not
// follow, fails here naming the command and the member. Commands that
// cannot run over a fixture are listed with the reason; a new command must
// be added to one of the two lists.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_table.h"
#include "declared_type.h"
#include "json/json.h"
#include "scan/path_blob.h"
#include "shell/backend/command_backend.h"
#include "shell/command_channel.h"
#include "shell/file_picker.h"
#include "shell/setup.h"
#include "support/sql_literals.h"
#include "support/writer_sql.h"

namespace corvale::shell {
namespace {

namespace fs = std::filesystem;
using testing::DeclaredTypes;

json::Value read_table() {
  std::ifstream in(std::string(CORVALE_SOURCE_DIR) + "/ui/src/ipc/command-table.json");
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = json::parse(text.str());
  if (!parsed.ok()) return json::Value::object();
  return std::move(parsed).value();
}

json::Value parse_or_null(const std::string& text) {
  auto parsed = json::parse(text);
  return parsed.ok() ? std::move(parsed).value() : json::Value();
}

// The checker itself: what fits and what does not, over the table's
// records.
TEST(DeclaredTypeTest, FitsAndMismatches) {
  const json::Value table = parse_or_null(R"({"records":{
      "Row":{"id":"number","name?":"string","tags":"Tag[]"},
      "Tag":{"key":"string","weight":"number | null"},
      "Open":{"kind":"'a' | 'b'","...":"number"}}})");
  const DeclaredTypes types(table);
  const struct {
    const char* value;
    const char* type;
    bool fits;
  } cases[] = {
      {"1", "number", true},
      {"1.5", "number", true},
      {R"("1")", "number", false},
      {"null", "string | null", true},
      {"true", "string | null", false},
      {"[1,2]", "number[]", true},
      {R"([1,"2"])", "number[]", false},
      {"[]", "Tag[]", true},
      {R"([[1,"a",null,2]])", "[number, string, number | null, number | null][]", true},
      {R"([[1,"a",null]])", "[number, string, number | null, number | null][]", false},
      {R"("a")", "'a' | 'b'", true},
      {R"("c")", "'a' | 'b'", false},
      {R"({"id":1,"tags":[{"key":"k","weight":null}]})", "Row", true},
      {R"({"id":1,"name":"n","tags":[]})", "Row", true},
      {R"({"id":1})", "Row", false},                                    // required member missing
      {R"({"id":1,"tags":[],"extra":2})", "Row", false},                // member not declared
      {R"({"id":1,"name":null,"tags":[]})", "Row", false},              // optional is not nullable
      {R"({"id":1,"tags":[{"key":"k","weight":"1"}]})", "Row", false},  // inside an array
      {R"({"kind":"a","x":1,"y":2})", "Open", true},                    // further members typed
      {R"({"kind":"a","x":"1"})", "Open", false},
      {R"({"tags":[]})", "Partial<Row>", true},
      {"[]", "Row", false},
      {"{}", "Missing", false},
      {"{}", "unknown", true},
  };
  for (const auto& c : cases) {
    const std::string why = types.mismatch(parse_or_null(c.value), c.type);
    EXPECT_EQ(why.empty(), c.fits) << c.value << " as " << c.type << ": " << why;
  }
  EXPECT_EQ(types.mismatch(parse_or_null(R"({"id":1,"tags":[{"key":2,"weight":1}]})"), "Row"),
            "$.tags[0].key: expected string, got number 2");
}

// Answers the pickers with what the test set, once, then cancels.
struct StagedPicker : FilePicker {
  std::vector<std::string> next;
  std::vector<std::string> choose_folders(const std::string&, bool) override {
    return std::exchange(next, {});
  }
  std::vector<std::string> choose_files(const std::string&, bool,
                                        const std::vector<FileFilter>&) override {
    return std::exchange(next, {});
  }
  std::optional<std::string> choose_save_file(const std::string&, const FileFilter&) override {
    auto paths = std::exchange(next, {});
    if (paths.empty()) return std::nullopt;
    return paths.front();
  }
};

struct NullSink : EventSink {
  void emit(std::string_view, std::string) override {}
};

const MessageSource kPage{"corvale://localhost/index.html", true};

// One call: its arguments (with {name} standing for an id an earlier
// answer gave or the fixture made), what the picker answers, and which
// value of the answer later calls read as {capture} (a number as written,
// anything else as its JSON text).
struct Call {
  const char* name;
  const char* args;
  const char* capture = nullptr;
  const char* capture_path = "";  // "" the answer; "batch_id"; "0.id"
  const char* pick = nullptr;     // a fixture path under the test folder
};

// In order: a call that makes something comes before the calls that read
// it, and the calls that remove come last.
const Call kCalls[] = {
    {"scan_snapshot", "{}"},
    {"list_roots", "{}"},
    {"list_works", R"({"filter":{},"offset":0,"limit":50})"},
    {"list_media", R"({"filter":{},"limit":50})", "snapshot", "snapshot"},
    {"get_media", R"({"mediaId":{media}})"},
    {"adjacent_media", R"({"filter":{},"mediaId":{media},"delta":1})"},
    {"seek_media", R"({"filter":{},"snapshot":{snapshot},"index":0})"},
    {"list_tracks", R"({"workId":{work},"limit":50})"},
    {"list_track_ids", R"({"workId":{work}})"},
    {"track_subtitle_states", R"({"workId":{work}})"},
    {"list_transcript", R"({"mediaId":{media},"limit":10,"targets":["en"]})"},
    {"search_lines", R"({"query":"こんにちは"})"},
    {"export_transcript", R"({"mediaId":{media},"format":"srt","langs":["ja"],"offsetMs":0})",
     nullptr, "", "export.srt"},
    {"set_work_field", R"({"workId":{work},"field":"voice_actor","names":["Aoi","Mio"]})"},
    {"set_work_field", R"({"workId":{work},"field":"circle","names":["Circle One"]})"},
    {"add_work_tags", R"({"workIds":[{work}],"names":["binaural"]})"},
    {"set_works_favorite", R"({"workIds":[{work}],"favorite":true})"},
    {"set_favorite", R"({"mediaId":{media},"favorite":true})"},
    {"record_play", R"({"mediaId":{media}})", "play"},
    {"save_progress", R"({"mediaId":{media},"playId":{play},"resumeMs":1000,"playedDeltaMs":500})"},
    {"set_subtitle_offset", R"({"mediaId":{media},"offsetMs":120})"},
    {"list_smart_tags", "{}", "tag", "0.id"},
    {"set_tag_decision", R"({"mediaId":{media},"tagId":{tag},"accepted":true})"},
    {"work_people", R"({"workId":{work}})"},
    {"list_people", R"({"role":"voice_actor","query":"","limit":50})"},
    {"list_circles", R"({"query":"","limit":50})"},
    {"list_field_tags", R"({"namespace":"genre"})"},
    {"library_classifications", "{}"},
    {"library_work_types", "{}"},
    {"organize_stats", "{}"},
    {"organize_work_ids", "{}"},
    {"organize_analyze", R"({"workIds":[{work}],"force":true})"},
    {"organize_suggestions", R"({"limit":50})"},
    {"organize_evidence", R"({"workId":{work}})", "evidence", "0.id"},
    {"organize_groups", R"({"kind":"circle"})"},
    {"organize_presets", "{}"},
    {"organize_plan", R"({"workIds":[{work}],"template":"{circle}/{title}"})", "batch", "batch_id"},
    {"organize_batch", R"({"batchId":{batch}})"},
    {"organize_batches", "{}"},
    {"shelf_create", R"({"name":"Evening"})", "shelf"},
    {"shelf_create", R"({"parent":{shelf},"name":"Rain"})", "subshelf"},
    {"shelf_put", R"({"workIds":[{work}],"shelf":{subshelf}})"},
    {"shelf_list", "{}"},
    {"shelf_list", R"({"parent":{shelf}})"},
    {"shelf_all", "{}"},
    {"shelf_trail", R"({"id":{subshelf}})"},
    {"shelf_rename", R"({"id":{subshelf},"name":"Storm"})"},
    {"shelf_move", R"({"id":{subshelf}})"},
    {"add_exclude_pattern", R"({"pattern":"\\.tmp$"})", "pattern"},
    {"list_exclude_patterns", "{}"},
    {"list_excluded", "{}"},
    {"analysis_failures", "{}"},
    {"retry_failed_analysis", "{}"},
    {"transcript_progress", "{}"},
    {"subtitle_summary", R"({"scope":{"work_id":{work}}})"},
    {"prepare_subtitles", R"({"scope":{"work_id":{work}}})"},
    {"subtitle_queue", R"({"limit":10})"},
    {"reorder_subtitle_queue", R"({"workIds":[{work}]})"},
    {"prioritize_translation", R"({"mediaId":{media}})"},
    {"cancel_prepare", R"({"scope":{"work_id":{work}}})"},
    {"restore_subtitle_request", R"({"workId":{work}})"},
    {"subtitle_pace", "{}"},
    {"set_subtitle_pace", R"({"speed":"quiet"})"},
    {"set_subtitles_paused", R"({"paused":true})"},
    {"translation_status", "{}"},
    {"set_translation", R"({"enabled":false})"},
    {"set_high_quality_asr", R"({"enabled":false})"},
    {"external_translation_config", "{}"},
    {"set_external_translation_enabled", R"({"enabled":false})"},
    {"clear_external_translation_endpoint", "{}"},
    {"get_settings", "{}"},
    {"set_setting", R"({"key":"ui.theme","value":"dark"})"},
    {"dlsite_settings", "{}"},
    {"set_dlsite_settings", R"({"settings":{"genres":true}})"},
    {"dlsite_status", "{}"},
    {"dlsite_work", R"({"workId":{work}})"},
    {"dlsite_cancel", "{}"},
    {"lan_status", "{}"},
    {"lan_update", "{}"},
    {"lan_stop", "{}"},
    {"generate_status", "{}"},
    {"enqueue_generate", R"({"mediaIds":[{media}]})"},
    {"cancel_generate", "{}"},
    {"similar_progress", "{}"},
    {"prepare_similar", "{}"},
    {"sweep_generated", "{}"},
    {"auto_tag", "{}"},
    {"parse_filenames", R"({"request":{"pattern":"{title}"}})"},
    {"clean_missing", R"({"remove":false})"},
    {"export_catalogue", R"({"directory":"{dir}/exchange"})"},
    {"import_catalogue", R"({"directory":"{dir}/exchange"})"},
    {"peek_waveform", R"({"mediaId":{media}})"},
    {"sprite_info", R"({"mediaId":{media}})"},
    {"prepare_thumbnail", R"({"mediaId":{media}})"},
    {"prepare_generated", R"({"mediaId":{media},"kind":"sprite_jpg"})"},
    {"studio_create",
     R"({"input":{"work_id":{work},"target_lang":"en","rights":"own_work","translator":"me"}})",
     "project"},
    {"studio_projects", "{}"},
    {"studio_lines", R"({"projectId":{project}})", "span", "0.span_id"},
    {"studio_edit", R"({"projectId":{project},"spanId":{span},"text":"Hello","note":"n"})"},
    {"studio_qa", R"({"projectId":{project}})"},
    {"studio_upsert_term",
     R"({"projectId":{project},"scope":"work","source":"先輩","target":"senpai"})", "term"},
    {"studio_glossary", R"({"projectId":{project}})"},
    {"studio_seed_glossary", R"({"projectId":{project}})"},
    {"studio_accept_machine", R"({"projectId":{project}})"},
    {"studio_apply_player", R"({"projectId":{project}})"},
    {"studio_update",
     R"({"projectId":{project},"input":{"work_id":{work},"target_lang":"en","rights":"own_work"},"status":"review"})"},
    {"studio_export", R"({"projectId":{project},"format":"srt"})", nullptr, "", "studio-out"},
    {"studio_pack", R"({"projectId":{project}})", nullptr, "", "studio.pack.zip"},
    {"studio_import_tsv", R"({"projectId":{project}})"},
    {"studio_import_pack", "{}"},
    {"subtitle_own_state", R"({"mediaId":{media},"language":"en"})"},
    {"subtitle_own_show", R"({"mediaId":{media},"language":"en","mine":true})"},
    {"subtitle_own_remove", R"({"mediaId":{media},"language":"en"})"},
    {"choose_directory", "{}", nullptr, "", "library"},
    {"choose_files", "{}"},
    {"add_roots", R"({"paths":["{dir}/library/Work One"]})"},
    {"set_drop_target", R"({"rootId":{root}})"},
    {"organize_decide", R"({"evidenceId":{evidence},"accept":false})"},
    {"studio_delete_term", R"({"termId":{term}})"},
    {"studio_delete", R"({"projectId":{project}})"},
    {"remove_exclude_pattern", R"({"id":{pattern}})"},
    {"restore_excluded", R"({"id":{excluded}})"},
    {"remove_work_tag", R"({"workIds":[{work}],"tagId":{tag}})"},
    {"shelf_delete", R"({"id":{shelf}})"},
    {"hide_works", R"({"workIds":[{work2}]})"},
    {"rescan_root", R"({"rootId":{root}})"},
    {"choose_roots", "{}", nullptr, "", "second"},
    {"remove_root", R"({"rootId":{root}})"},
};

// Commands that do not run here, and why.
const std::map<std::string, std::string> kNotRun = {
    {"organize_apply",
     "moves the work's files on disk; its answer is the BatchView of "
     "organize_batch, checked above"},
    {"organize_undo", "moves files back after organize_apply; answers a BatchView as above"},
    {"erase_app_data", "erases the data folder and ends the program"},
    {"open_external", "opens the desktop's browser"},
    {"dlsite_open", "opens the desktop's browser"},
    {"dlsite_fetch", "reaches the store over the network"},
    {"download_translation_pack", "downloads a model pack over the network"},
    {"cancel_translation_pack", "cancels a pack download (network)"},
    {"install_translation_pack", "installs a model pack archive (packs are large)"},
    {"delete_translation_pack", "deletes an installed model pack"},
    {"lan_start", "serves on a local-network address, not loopback"},
    {"set_external_translation_endpoint", "stores the key in the desktop keyring"},
    {"get_waveform", "decodes the audio file in the media worker process"},
    {"prefetch_waveform", "decodes the audio file in the preview worker process"},
    {"scene_search", "answers search_model_loading until the search model is installed"},
    {"semantic_search", "answers search_model_loading until the search model is installed"},
    {"prepare_playback", "hands the file to the media listener after a decode check"},
    {"release_playback", "needs a token of prepare_playback"},
    {"set_playback_active", "needs a token of prepare_playback"},
    {"subtitle_attach", "reads a dropped or picked subtitle file through a drop grant"},
};

class AnswerTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("corvale-answers-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "library" / "Work One");
    fs::create_directories(root_ / "second");
    std::ofstream(root_ / "library" / "Work One" / "01 track.mp3") << "x";
    std::ofstream(root_ / "loose.txt") << "x";
    env_.data_dir = (root_ / "data" / "com.quillory.organizer").string();
    env_.resource_dir = (root_ / "res").string();
    env_.file_picker = &picker_;
  }
  void TearDown() override { fs::remove_all(root_); }

  // The envelope the router sends back for `message`.
  std::string answer(const CommandRouter& router, const std::string& message) {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> envelopes;
    router.route(kPage, message, [&](std::string envelope) {
      std::lock_guard lock(mu);
      envelopes.push_back(std::move(envelope));
      cv.notify_all();
    });
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return !envelopes.empty(); }))
      return "no answer";
    return envelopes.front();
  }

  // A root over the library folder with one work of one track, a second
  // work, and one transcribed line.
  void seed(const storage::Storage& storage) {
    using corvale::testing::writer_exec;
    using corvale::testing::writer_query_int64;
    const std::string path =
        corvale::testing::sql_blob(scan::encode_path_blob((root_ / "library").string()));
    writer_exec(storage, "INSERT INTO library_root(native_path,path_key,display_name) VALUES(" +
                             path + "," + path + ",'library')");
    ids_["root"] = std::to_string(writer_query_int64(storage, "SELECT max(id) FROM library_root"));
    writer_exec(storage, "INSERT INTO work(title,rj_code) VALUES('Work One','RJ01000001')");
    ids_["work"] = std::to_string(writer_query_int64(storage, "SELECT max(id) FROM work"));
    writer_exec(storage, "INSERT INTO work(title) VALUES('Work Two')");
    ids_["work2"] = std::to_string(writer_query_int64(storage, "SELECT max(id) FROM work"));
    writer_exec(storage,
                "INSERT INTO media_item(work_id,kind,title,normalized_title,role,created_ms,"
                "updated_ms,track_number) VALUES(" +
                    ids_["work"] + ",'audio','01 track','01 track','main',1,1,1)");
    ids_["media"] = std::to_string(writer_query_int64(storage, "SELECT max(id) FROM media_item"));
    const std::string rel =
        corvale::testing::sql_blob(scan::encode_path_blob("Work One/01 track.mp3"));
    writer_exec(storage,
                "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
                "byte_size,mtime_ns,state,is_primary) VALUES(" +
                    ids_["media"] + "," + ids_["root"] + "," + rel + "," + rel +
                    ",'01 track.mp3',1," +
                    std::to_string(mtime_ns(root_ / "library" / "Work One" / "01 track.mp3")) +
                    ",'present',1)");
    writer_exec(storage,
                "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,"
                "manifest_json) VALUES('asr','whisper','asr','1','MIT','{}')");
    writer_exec(storage,
                "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,"
                "provider,precision,active,completed_ms,elapsed_ms) VALUES((SELECT max(id) FROM "
                "file_entry),1,'asr/chunk-0','asr','d','cpu','f32',1,1,0)");
    writer_exec(storage,
                "INSERT INTO analysis_span(run_id,ordinal,kind,start_ms,end_ms,text) VALUES("
                "(SELECT max(id) FROM analysis_run),0,'speech',0,1000,'こんにちは')");
    writer_exec(storage,
                "INSERT INTO tag(namespace,canonical_key,display_name) VALUES('genre','binaural',"
                "'Binaural')");
    const std::string loose =
        corvale::testing::sql_blob(scan::encode_path_blob((root_ / "loose.txt").string()));
    writer_exec(storage, "INSERT INTO excluded_root(native_path,added_ms) VALUES(" + loose + ",1)");
    ids_["excluded"] =
        std::to_string(writer_query_int64(storage, "SELECT max(rowid) FROM excluded_root"));
    ids_["dir"] = root_.string();
  }

  static int64_t mtime_ns(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  }

  std::string substitute(std::string text) const {
    for (const auto& [key, value] : ids_) {
      const std::string mark = "{" + key + "}";
      for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
        text.replace(at, mark.size(), value);
    }
    return text;
  }

  // The value at `path` ("0.id": the first item's id) of `answer`.
  static const json::Value* at_path(const json::Value& answer, std::string_view path) {
    const json::Value* v = &answer;
    while (v && !path.empty()) {
      const size_t dot = path.find('.');
      const std::string_view step = path.substr(0, dot);
      if (const json::Value::Array* items = v->as_array()) {
        const size_t i = std::stoul(std::string(step));
        v = i < items->size() ? &(*items)[i] : nullptr;
      } else {
        v = v->find(step);
      }
      path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    }
    return v;
  }

  fs::path root_;
  SetupEnvironment env_;
  StagedPicker picker_;
  NullSink sink_;
  std::map<std::string, std::string> ids_;
};

TEST_F(AnswerTypesTest, EveryTableCommandIsCheckedOrListedWithAReason) {
  std::set<std::string> named;
  for (const auto& call : kCalls) named.insert(call.name);
  for (const auto& entry : commands::command_table()) {
    const std::string name(entry.name);
    EXPECT_NE(named.count(name) + kNotRun.count(name), 0u) << name << " is in neither list";
    EXPECT_FALSE(named.count(name) && kNotRun.count(name)) << name << " is in both lists";
  }
  for (const auto& [name, why] : kNotRun)
    EXPECT_NE(commands::find_command(name), nullptr) << name << " is not a command";
}

TEST_F(AnswerTypesTest, EveryAnswerFitsItsDeclaredType) {
  const json::Value table = read_table();
  const json::Value* commands = table.find("commands");
  ASSERT_NE(commands, nullptr);
  const DeclaredTypes types(table);

  auto outcome =
      run_desktop_setup(env_, command_layer_backend(), {}, sink_, [](const std::string&) {});
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  seed(*outcome->storage);
  CommandRouter router(outcome->backend.dispatcher, nullptr);

  std::set<std::string> checked;
  for (const auto& call : kCalls) {
    const json::Value* entry = commands->find(call.name);
    ASSERT_NE(entry, nullptr) << call.name;
    const std::string* type = entry->find("answer") ? entry->find("answer")->as_string() : nullptr;
    ASSERT_NE(type, nullptr) << call.name;
    picker_.next.clear();
    if (call.pick) picker_.next.push_back((root_ / call.pick).string());
    const std::string args = substitute(call.args);
    const std::string envelope =
        answer(router, R"({"cmd":")" + std::string(call.name) + R"(","args":)" + args + "}");
    const json::Value reply = parse_or_null(envelope);
    const json::Value* ok = reply.find("ok");
    if (!ok || !ok->as_bool() || !*ok->as_bool()) {
      ADD_FAILURE() << call.name << " " << args << " answered " << envelope;
      continue;
    }
    const json::Value* value = reply.find("value");
    const json::Value null_value;
    const std::string why = types.mismatch(value ? *value : null_value, *type);
    EXPECT_EQ(why, "") << call.name << " " << args << " answered " << envelope;
    checked.insert(call.name);
    if (call.capture) {
      const json::Value* captured = value ? at_path(*value, call.capture_path) : nullptr;
      int64_t id = 0;
      if (captured && captured->get_i64(id)) {
        ids_[call.capture] = std::to_string(id);
      } else if (captured && !captured->is_null()) {
        ids_[call.capture] = json::to_json(*captured);
      } else {
        ADD_FAILURE() << call.name << " gave no " << call.capture_path << " for {" << call.capture
                      << "}: " << envelope;
      }
    }
  }
  std::cout << "answers checked: " << checked.size() << " of " << commands::kCommandCount
            << " commands (" << kNotRun.size() << " listed as not run)\n";
  if (outcome->backend.shutdown) outcome->backend.shutdown();
}

}  // namespace
}  // namespace corvale::shell
