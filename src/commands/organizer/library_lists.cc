/*
 * Answers the organizer's library reads. Each command takes the catalogue from the request,
 * decodes arguments where it has any, awaits one read of organize::browse, and turns the result
 * into JSON text or the error into organizer_failure. Name and count rows are first converted to
 * the records layer's NameCount, by name_counts for lists and by name_count for a single row, so
 * that the records writers settle the shape of a row. The JSON functions work on their arguments
 * alone and can be called without a request.
 */
#include "commands/organizer/library_lists.h"

#include <optional>
#include <utility>

#include "commands/command_args.h"
#include "commands/desktop_state.h"
#include "commands/organizer/organizer_frame.h"
#include "json/writer.h"
#include "organize/browse/browse_lists.h"
#include "organize/browse/library_overview.h"

namespace corvale::commands {
namespace {

namespace browse = organize::browse;

struct WorkPeopleArgs {
  int64_t work_id = 0;
};
CORVALE_JSON_RECORD(WorkPeopleArgs, "WorkPeopleArgs", CORVALE_FIELD(work_id).rename("workId"));

// The optional members keep absent and given apart: an absent limit becomes 500, while an explicit
// 0 is passed on as 0 for the read to judge. The role has no default and must be in the request.
struct ListPeopleArgs {
  std::string role;
  std::optional<std::string> query;
  std::optional<uint32_t> limit;
};
CORVALE_JSON_RECORD(ListPeopleArgs, "ListPeopleArgs", CORVALE_FIELD(role), CORVALE_FIELD(query),
                    CORVALE_FIELD(limit));

struct ListCirclesArgs {
  std::optional<std::string> query;
  std::optional<uint32_t> limit;
};
CORVALE_JSON_RECORD(ListCirclesArgs, "ListCirclesArgs", CORVALE_FIELD(query), CORVALE_FIELD(limit));

// The member is called ns because namespace is a C++ keyword; the rename keeps the request's own
// key.
struct FieldTagsArgs {
  std::string ns;
};
CORVALE_JSON_RECORD(FieldTagsArgs, "FieldTagsArgs", CORVALE_FIELD(ns).rename("namespace"));

records::NameCount name_count(const browse::NameCountRow& row) {
  return records::NameCount{row.id, row.name, row.works};
}

// The rows come by const reference and name_counts takes its vector by value, so a copy is
// converted and the caller's structure stays unchanged.
void write_rows_field(json::Writer& w, std::string_view key,
                      const std::vector<browse::NameCountRow>& rows) {
  w.key(key);
  records::write_name_count_rows(w, name_counts(rows));
}

// Each operation is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.

asio::awaitable<CommandResult> organize_stats_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto read = browse::stats(*catalogue);
  auto counts = co_await std::move(read);
  if (!counts) co_return organizer_failure(std::move(counts).error());
  co_return raw_json_answer(library_stats_json(*counts));
}

asio::awaitable<CommandResult> work_people_command(CommandRequest& request) {
  CO_TRY(const WorkPeopleArgs args, decode_args<WorkPeopleArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto read = browse::work_people(*catalogue, args.work_id);
  auto people = co_await std::move(read);
  if (!people) co_return organizer_failure(std::move(people).error());
  co_return raw_json_answer(work_people_json(*people));
}

asio::awaitable<CommandResult> list_people_command(CommandRequest& request) {
  CO_TRY(const ListPeopleArgs args, decode_args<ListPeopleArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  // As a named local the query lives in the coroutine frame until the read has been awaited, so
  // the read may refer to it throughout. An absent query becomes the empty string.
  const std::string query = args.query.value_or("");
  auto read =
      browse::list_people(*catalogue, args.role, query, args.limit.value_or(kDefaultListLimit));
  auto rows = co_await std::move(read);
  if (!rows) co_return organizer_failure(std::move(rows).error());
  // Calling value() on the moved result hands over the vector itself, so the names are moved and
  // not copied on their way into the records.
  co_return raw_json_answer(serialize_people_rows(std::move(rows).value()));
}

asio::awaitable<CommandResult> list_circles_command(CommandRequest& request) {
  CO_TRY(const ListCirclesArgs args, decode_args<ListCirclesArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  const std::string query = args.query.value_or("");
  auto read = browse::list_circles(*catalogue, query, args.limit.value_or(kDefaultListLimit));
  auto rows = co_await std::move(read);
  if (!rows) co_return organizer_failure(std::move(rows).error());
  co_return raw_json_answer(serialize_people_rows(std::move(rows).value()));
}

asio::awaitable<CommandResult> list_field_tags_command(CommandRequest& request) {
  CO_TRY(const FieldTagsArgs args, decode_args<FieldTagsArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto read = browse::list_field_tags(*catalogue, args.ns);
  auto rows = co_await std::move(read);
  if (!rows) co_return organizer_failure(std::move(rows).error());
  co_return raw_json_answer(serialize_people_rows(std::move(rows).value()));
}

asio::awaitable<CommandResult> library_classifications_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto read = browse::classifications(*catalogue);
  auto lists = co_await std::move(read);
  if (!lists) co_return organizer_failure(std::move(lists).error());
  co_return raw_json_answer(classifications_json(*lists));
}

asio::awaitable<CommandResult> library_work_types_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto read = browse::list_work_types(*catalogue);
  auto rows = co_await std::move(read);
  if (!rows) co_return organizer_failure(std::move(rows).error());
  co_return raw_json_answer(work_types_json(*rows));
}

}  // namespace

// Takes the vector by value: a caller that is finished with its rows moves them in and no name is
// copied, while one holding a const vector pays for one copy. Order is kept and nothing is dropped
// or merged, so rows with ids 9, 4, 9 give three records in that order.
std::vector<records::NameCount> name_counts(std::vector<browse::NameCountRow> rows) {
  std::vector<records::NameCount> out;
  out.reserve(rows.size());
  for (browse::NameCountRow& row : rows)
    out.push_back(records::NameCount{row.id, std::move(row.name), row.works});
  return out;
}

std::string serialize_people_rows(std::vector<browse::NameCountRow> rows) {
  json::Writer w;
  records::write_name_count_rows(w, name_counts(std::move(rows)));
  return w.take();
}

std::string library_stats_json(const browse::LibraryStats& stats) {
  json::Writer w;
  w.begin_object();
  w.key("works");
  w.write_i64(stats.works);
  w.key("with_voice_actor");
  w.write_i64(stats.with_voice_actor);
  w.key("with_circle");
  w.write_i64(stats.with_circle);
  w.key("voice_actors");
  w.write_i64(stats.voice_actors);
  w.key("circles");
  w.write_i64(stats.circles);
  w.key("suggestions");
  w.write_i64(stats.suggestions);
  w.end_object();
  return w.take();
}

// Each key is written for every work: a list without rows is an empty array, and only the circle
// can be null. The name lists are copied out of the argument, which stays usable.
std::string work_people_json(const browse::WorkPeople& people) {
  json::Writer w;
  w.begin_object();
  w.key("circle");
  // The key is already written at this point, so both branches have to write a value; without the
  // null, the next key would follow "circle" directly and the JSON would be broken.
  if (people.circle)
    records::write_name_count_row(w, name_count(*people.circle));
  else
    w.write_null();
  write_rows_field(w, "voice_actors", people.voice_actors);
  write_rows_field(w, "illustrators", people.illustrators);
  write_rows_field(w, "writers", people.writers);
  write_rows_field(w, "composers", people.composers);
  records::write_tags_field(w, name_counts(people.tags));
  w.key("suggestions");
  w.write_i64(people.suggestions);
  w.end_object();
  return w.take();
}

// The keys voice_actor and illustrator are singular here but plural in work_people_json, so code
// that reads one object by key cannot read the other.
std::string classifications_json(const browse::Classifications& lists) {
  json::Writer w;
  w.begin_object();
  write_rows_field(w, "voice_actor", lists.voice_actor);
  write_rows_field(w, "circle", lists.circle);
  write_rows_field(w, "illustrator", lists.illustrator);
  write_rows_field(w, "genre", lists.genre);
  w.end_object();
  return w.take();
}

std::string work_types_json(const std::vector<browse::WorkTypeRow>& rows) {
  json::Writer w;
  w.begin_array();
  for (const browse::WorkTypeRow& row : rows) {
    w.begin_object();
    w.key("work_type");
    w.write_string(row.work_type);
    w.key("label");
    // A work type without a label is still listed, with null in its place, so each row has the
    // same three keys.
    if (row.label)
      w.write_string(*row.label);
    else
      w.write_null();
    w.key("works");
    w.write_i64(row.works);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

// All seven handlers are coroutines, so they go through add_task. The strings are the names that
// requests use, and they are independent of the C++ function names.
void register_library_list_commands(CommandRegistry& registry) {
  registry.add_task("organize_stats", &organize_stats_command);
  registry.add_task("work_people", &work_people_command);
  registry.add_task("list_people", &list_people_command);
  registry.add_task("list_circles", &list_circles_command);
  registry.add_task("list_field_tags", &list_field_tags_command);
  registry.add_task("library_classifications", &library_classifications_command);
  registry.add_task("library_work_types", &library_work_types_command);
}

}  // namespace corvale::commands
