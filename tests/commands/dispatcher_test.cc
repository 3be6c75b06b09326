/*
 * Checks the path of a command from its name to its answer: the table lookup, the handler in the
 * registry, the reading of arguments and managed objects, and the single answer given through a
 * Responder. The dispatch tests put their handlers into one shared registry through scoped
 * objects, so that a handler serves only its own test. Most requests come from request() and their
 * results collect in an Answers object. An immediate command has answered by the time
 * dispatch_command returns, so its result is read directly, while a task answers later and needs
 * wait_for first.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "commands/command_args.h"
#include "commands/command_table.h"
#include "runtime/runtime.h"

namespace corvale::commands {
namespace {

using namespace std::chrono_literals;

// Collects the answers of calls made by the tests.
struct Answers {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<CommandResult> results;

  // The responder keeps a pointer to this object, so an Answers must outlive the calls made with
  // it.
  Responder responder() {
    return Responder([this](CommandResult r) {
      std::lock_guard lock(mu);
      results.push_back(std::move(r));
      // Notifying while the lock is held keeps a waiter from returning, and perhaps destroying
      // this object, before the notification is done.
      cv.notify_all();
    });
  }
  size_t count() {
    std::lock_guard lock(mu);
    return results.size();
  }
  // Returns false if fewer than n answers came within 30 s. Tests read results without the lock
  // afterwards, which holds only when no further answer is outstanding.
  bool wait_for(size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 30s, [&] { return results.size() >= n; });
  }
};

// The registry the tests dispatch through: no family's handlers, only the
// ones each test puts in place.
CommandRegistry& registry() {
  // Allocated once and never deleted, so no destructor runs at exit while a task might still use
  // it.
  static CommandRegistry* r = new CommandRegistry();
  return *r;
}

CommandRequest request(std::string name, Answers& answers) {
  CommandRequest r;
  r.name = std::move(name);
  r.responder = answers.responder();
  return r;
}

TEST(CommandTable, HoldsTheFixedNames) {
  const auto& table = command_table();
  std::set<std::string_view> names;
  std::set<std::string_view> immediate;
  for (const auto& e : table) {
    names.insert(e.name);
    if (e.kind == CommandKind::Immediate) immediate.insert(e.name);
    // These bounds match the shortest and longest names: lan_stop has 8 characters and
    // clear_external_translation_endpoint has 35. Names of 7 and 36 characters are tried in the
    // next test.
    EXPECT_GE(e.name.size(), 8u) << e.name;
    EXPECT_LE(e.name.size(), 35u) << e.name;
    for (char c : e.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << e.name;
  }
  // A set drops duplicates, so equal sizes mean that no name is listed twice.
  EXPECT_EQ(names.size(), table.size());
  EXPECT_EQ(immediate, (std::set<std::string_view>{"dlsite_open", "dlsite_status", "lan_status",
                                                   "lan_stop", "open_external", "organize_presets",
                                                   "release_playback", "set_playback_active"}));
  for (auto name : {"auto_tag", "lan_stop", "clear_external_translation_endpoint", "scan_snapshot",
                    "erase_app_data", "list_works", "studio_seed_glossary", "work_people"})
    EXPECT_NE(find_command(name), nullptr) << name;
}

TEST(CommandTable, MatchesOnlyExactNames) {
  const std::string longest = "clear_external_translation_endpoint";
  EXPECT_NE(find_command(longest), nullptr);
  EXPECT_NE(find_command("set_external_translation_endpoint"), nullptr);
  for (size_t i = 0; i < longest.size(); ++i) {
    std::string changed = longest;
    // The replacement differs from the original character even where that is an x. Changing one
    // position at a time shows that the lookup compares the whole name and not just its length or
    // a few characters.
    changed[i] = changed[i] == 'x' ? 'y' : 'x';
    EXPECT_EQ(find_command(changed), nullptr) << changed;
  }
  // The last name is built with an explicit length of 9, so the zero byte and the p after it
  // belong to the name; a lookup that stopped at the zero byte would see only lan_sto.
  for (std::string_view name :
       std::vector<std::string_view>{"Lan_stop", "lan_stop ", " lan_stop", "lan_sto", "LAN_STOP",
                                     "", std::string_view("lan_sto\0p", 9)})
    EXPECT_EQ(find_command(name), nullptr) << name;
  EXPECT_EQ(find_command(std::string(7, 'a')), nullptr);
  EXPECT_EQ(find_command(longest + "s"), nullptr);
}

CommandResult answer_presets_stub(CommandRequest&) { return raw_json_answer("[]"); }
asio::awaitable<CommandResult> answer_task_stub(CommandRequest&) {
  co_return raw_json_answer("[]");
}

TEST(CommandRegistryDeathTest, RefusesUnknownDuplicateAndWrongKindNames) {
  // The threadsafe style runs the test program anew for each death check instead of continuing in
  // a forked copy, which matters when other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(CommandRegistry().add_task("list_workz", &answer_task_stub),
               "command list_workz: not in the command table");
  EXPECT_DEATH(CommandRegistry().add_task("organize_presets", &answer_task_stub),
               "command organize_presets: registered as a task, but is immediate");
  EXPECT_DEATH(CommandRegistry().add_immediate("list_works", &answer_presets_stub),
               "command list_works: registered as immediate, but is a task");
  EXPECT_DEATH(
      {
        CommandRegistry r;
        r.add_task("list_works", &answer_task_stub);
        r.add_task("list_works", &answer_task_stub);
      },
      "command list_works: registered twice");
  CommandRegistry r;
  r.add_immediate("organize_presets", &answer_presets_stub);
  // A handler is found only through the lookup of its own kind; asking for a task under an
  // immediate name gives null.
  EXPECT_EQ(r.immediate_handler("organize_presets"), &answer_presets_stub);
  EXPECT_EQ(r.task_handler("organize_presets"), nullptr);
}

TEST(Dispatcher, UnmatchedNamesAreReleasedUnanswered) {
  Answers answers;
  for (const std::string& name : std::vector<std::string>{
           "Lan_stop", "lan_stop ", "lan_sto", "abcdefg", std::string(36, 'a'), std::string()}) {
    // A false return means that the responder was never called, so the caller has to report the
    // unknown name itself, with the text from command_not_found_text.
    EXPECT_FALSE(dispatch_command(registry(), request(name, answers))) << name;
    EXPECT_EQ(command_not_found_text(name), "Command " + name + " not found");
  }
  EXPECT_EQ(answers.count(), 0u);
}

CommandResult answer_presets(CommandRequest& r) { return raw_json_answer("[\"" + r.name + "\"]"); }

TEST(Dispatcher, ImmediateCommandHasAnsweredWhenDispatchReturns) {
  ScopedImmediateHandler scoped(registry(), "organize_presets", &answer_presets);
  Answers answers;
  EXPECT_TRUE(dispatch_command(registry(), request("organize_presets", answers)));
  // There is no wait here on purpose: the answer must already be there when dispatch returns.
  ASSERT_EQ(answers.count(), 1u);
  EXPECT_EQ(answers.results[0].value().text, "[\"organize_presets\"]");
}

TEST(Dispatcher, CommandsWithoutAHandlerAnswerNotAvailable) {
  // A null handler leaves the command without one. Its name is still in the table, so dispatch
  // returns true and the call is answered with an error, unlike an unknown name.
  ScopedImmediateHandler immediate(registry(), "lan_status", nullptr);
  ScopedTaskHandler task(registry(), "lan_start", nullptr);
  Answers answers;
  EXPECT_TRUE(dispatch_command(registry(), request("lan_status", answers)));
  EXPECT_TRUE(dispatch_command(registry(), request("lan_start", answers)));
  ASSERT_TRUE(answers.wait_for(2));
  for (auto& r : answers.results) EXPECT_EQ(r.error().text(), "NOT_AVAILABLE");
}

// Two calls of one command: each task waits until both have started, so
// both run at once and neither answers before both were dispatched.
std::atomic<int> started{0};
asio::awaitable<CommandResult> wait_for_partner(CommandRequest& r) {
  started.fetch_add(1);
  // Sleeping by co_await gives the thread back, so the partner can start even if both tasks share
  // one thread. The loop gives up after 30000 rounds of at least 1 ms; a task whose partner never
  // came would then answer 1 instead of 2.
  for (int i = 0; i < 30000 && started.load() < 2; ++i) co_await runtime::sleep_for(1ms);
  co_return raw_json_answer(std::to_string(started.load()));
}

TEST(Dispatcher, TwoCallsOfOneCommandRunAsTwoTasks) {
  ScopedTaskHandler scoped(registry(), "list_works", &wait_for_partner);
  // The counter is global, so it is reset before the calls; a value left from an earlier run would
  // let the first task pass without its partner.
  started = 0;
  Answers answers;
  EXPECT_TRUE(dispatch_command(registry(), request("list_works", answers)));
  EXPECT_TRUE(dispatch_command(registry(), request("list_works", answers)));
  ASSERT_TRUE(answers.wait_for(2));
  for (auto& r : answers.results) EXPECT_EQ(r.value().text, "2");
}

asio::awaitable<CommandResult> read_media_id(CommandRequest& r) {
  auto id = arg<int64_t>(r, "mediaId");
  if (!id) co_return Err{id.error()};
  // A missing or null limit is no error but an empty optional, which is shown as 0: mediaId 7
  // alone gives 7/0. A limit of -1 does not fit the unsigned type and is an error.
  auto limit = optional_arg<uint32_t>(r, "limit");
  if (!limit) co_return Err{limit.error()};
  co_return raw_json_answer(std::to_string(*id) + "/" + std::to_string(limit->value_or(0)));
}

TEST(Dispatcher, ArgumentErrorsNameTheKeyAndTheCommand) {
  ScopedTaskHandler scoped(registry(), "get_media", &read_media_id);
  // For a case that succeeds, text is the whole answer; for one that fails, it is only the
  // beginning of the error, so the conversion errors need not spell out the rest of the message.
  struct Case {
    json::Value args;
    bool ok;
    std::string text;
  } cases[] = {
      {json::Value::object(), false,
       "invalid args `mediaId` for command `get_media`: command get_media missing required key "
       "mediaId"},
      {json::parse(R"({"mediaId":null})").value(), false,
       "invalid args `mediaId` for command `get_media`: command get_media missing required key "
       "mediaId"},
      {json::parse(R"({"mediaId":"7"})").value(), false,
       "invalid args `mediaId` for command `get_media`: "},
      {json::parse(R"({"mediaId":7})").value(), true, "7/0"},
      {json::parse(R"({"mediaId":-7,"limit":null})").value(), true, "-7/0"},
      {json::parse(R"({"mediaId":7,"limit":-1})").value(), false,
       "invalid args `limit` for command `get_media`: "},
      {json::parse(R"({"mediaId":7,"limit":20})").value(), true, "7/20"},
  };
  for (auto& c : cases) {
    Answers answers;
    CommandRequest r = request("get_media", answers);
    r.args = c.args;
    ASSERT_TRUE(dispatch_command(registry(), std::move(r)));
    ASSERT_TRUE(answers.wait_for(1));
    const CommandResult& result = answers.results[0];
    ASSERT_EQ(result.ok(), c.ok) << json::to_json(c.args);
    if (c.ok)
      EXPECT_EQ(result.value().text, c.text);
    else
      EXPECT_TRUE(result.error().text().starts_with(c.text)) << result.error().text();
  }
}

asio::awaitable<CommandResult> throw_inside(CommandRequest&) {
  // Suspending first makes the exception leave a resumed coroutine, not the call that started it.
  co_await runtime::sleep_for(1ms);
  throw std::runtime_error("boom");
}
CommandResult throw_at_once(CommandRequest&) { throw std::logic_error("bang"); }

TEST(Dispatcher, AHandlerThatThrowsStillAnswers) {
  ScopedTaskHandler task(registry(), "list_roots", &throw_inside);
  ScopedImmediateHandler immediate(registry(), "lan_stop", &throw_at_once);
  Answers answers;
  EXPECT_TRUE(dispatch_command(registry(), request("lan_stop", answers)));
  ASSERT_EQ(answers.count(), 1u);
  EXPECT_EQ(answers.results[0].error().text(),
            R"(COMMAND_FAILED {"command":"lan_stop","cause":"bang"})");
  // This is dispatched after the immediate command has answered, which fixes the order of the
  // results: lan_stop at index 0 and list_roots at index 1.
  EXPECT_TRUE(dispatch_command(registry(), request("list_roots", answers)));
  ASSERT_TRUE(answers.wait_for(2));
  EXPECT_EQ(answers.results[1].error().text(),
            R"(COMMAND_FAILED {"command":"list_roots","cause":"boom"})");
}

struct Service {
  int value = 0;
};

asio::awaitable<CommandResult> read_service(CommandRequest& r) {
  // The object is looked up by its type; the string only names the field in the error text.
  auto service = managed<Service>(r, "service");
  if (!service) co_return Err{service.error()};
  co_return raw_json_answer(std::to_string((*service)->value));
}

TEST(Dispatcher, ManagedObjectsComeFromTheCallContext) {
  ScopedTaskHandler scoped(registry(), "dlsite_fetch", &read_service);
  Answers answers;
  EXPECT_TRUE(dispatch_command(registry(), request("dlsite_fetch", answers)));
  ASSERT_TRUE(answers.wait_for(1));
  EXPECT_EQ(answers.results[0].error().text(),
            "state not managed for field `service` on command `dlsite_fetch`");

  // The first call had no objects in its context and got the error. The same handler now finds the
  // Service, so what is managed depends on the call and not on the registry.
  auto objects = std::make_shared<ManagedObjects>();
  objects->manage(std::make_shared<Service>(Service{42}));
  CommandRequest r = request("dlsite_fetch", answers);
  r.context.objects = objects;
  EXPECT_TRUE(dispatch_command(registry(), std::move(r)));
  ASSERT_TRUE(answers.wait_for(2));
  EXPECT_EQ(answers.results[1].value().text, "42");
}

// A task lets go of its request before it answers: a caller that has its
// answer holds the only references to the objects it passed, so what it
// closes afterwards closes on its own thread.
TEST(Dispatcher, ATaskReleasesItsRequestBeforeItAnswers) {
  ScopedTaskHandler scoped(registry(), "dlsite_fetch", &read_service);
  auto objects = std::make_shared<ManagedObjects>();
  objects->manage(std::make_shared<Service>(Service{7}));
  // A weak pointer does not add to use_count, so watching leaves the number unchanged.
  std::weak_ptr<ManagedObjects> watched = objects;
  std::promise<long> holders_at_answer;
  CommandRequest r;
  r.name = "dlsite_fetch";
  // The count is taken inside the responder, at the moment of the answer. If the task still held
  // its request, it would be 2: one for the test's objects and one for the request's context.
  r.responder = Responder(
      [&](CommandResult) { holders_at_answer.set_value(watched.use_count()); });
  r.context.objects = objects;
  EXPECT_TRUE(dispatch_command(registry(), std::move(r)));
  auto holders = holders_at_answer.get_future();
  ASSERT_EQ(holders.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(holders.get(), 1);  // the caller's own
}

TEST(Responder, AnswersOnlyOnce) {
  Answers answers;
  Responder r = answers.responder();
  Responder copy = r;
  EXPECT_TRUE(r.answer(raw_json_answer("1")));
  // The copy shares the answered state with the original, so the second answer is refused and its
  // result never reaches the collector.
  EXPECT_FALSE(copy.answer(raw_json_answer("2")));
  EXPECT_TRUE(copy.answered());
  EXPECT_EQ(answers.count(), 1u);
  // A default-made Responder has nobody to answer to and returns false.
  EXPECT_FALSE(Responder().answer(raw_json_answer("3")));
}

}  // namespace
}  // namespace corvale::commands
