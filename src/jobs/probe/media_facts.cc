/*
 * Builds a reader that ignores the kind, takes the container from the path's extension alone and
 * leaves the other facts empty.
 */
#include "jobs/probe/media_facts.h"

#include "jobs/probe/probe_naming.h"

namespace corvale::jobs {

MediaFactsReader container_only_facts_reader() {
  return [](const std::string& path, std::string_view) -> Result<MediaFacts, std::string> {
    std::optional<std::string> extension = lower_extension(path);
    if (!extension) return Err{std::string("no container")};
    MediaFacts facts;
    facts.container = std::move(extension);
    return facts;
  };
}

}  // namespace corvale::jobs
