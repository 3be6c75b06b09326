// The records the organizer's browse queries return. Field order is the
// order of the keys the organizer commands write when they serialise them.
#pragma once  // Map: docs/architecture.md#organize

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvale::organize::browse {

// A contributor, organization or tag with its number of counted works (0
// where a list shows one work's people and no count applies).
struct NameCountRow {
  int64_t id = 0;
  std::string name;
  int64_t works = 0;
  friend bool operator==(const NameCountRow&, const NameCountRow&) = default;
};

// A store work type present in the library; `works` is at least 1.
struct WorkTypeRow {
  std::string work_type;
  std::optional<std::string> label;  // the greatest stored label, none when all are NULL
  int64_t works = 0;
  friend bool operator==(const WorkTypeRow&, const WorkTypeRow&) = default;
};

// The people of one work. Credit lists hold `works` 0; `tags` counts the
// work's media items that carry the tag.
struct WorkPeople {
  std::optional<NameCountRow> circle;
  std::vector<NameCountRow> voice_actors;  // 'voice_actor' and 'performer' credits
  std::vector<NameCountRow> illustrators;
  std::vector<NameCountRow> writers;
  std::vector<NameCountRow> composers;
  std::vector<NameCountRow> tags;
  int64_t suggestions = 0;  // evidence rows waiting for a decision
};

// How well the library is organised, over counted works.
struct LibraryStats {
  int64_t works = 0;
  int64_t with_voice_actor = 0;  // works with a 'voice_actor' credit
  int64_t with_circle = 0;       // works with an organization of any kind
  int64_t voice_actors = 0;      // distinct 'voice_actor' contributors
  int64_t circles = 0;           // distinct organizations
  int64_t suggestions = 0;       // suggested evidence rows of the whole catalogue
  friend bool operator==(const LibraryStats&, const LibraryStats&) = default;
};

// The library's classification lists, without blank names.
struct Classifications {
  std::vector<NameCountRow> voice_actor;
  std::vector<NameCountRow> circle;  // organizations of kind 'circle' only
  std::vector<NameCountRow> illustrator;
  std::vector<NameCountRow> genre;
};

}  // namespace corvale::organize::browse
