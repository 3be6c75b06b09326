// Services of other subsystems that the works list and the transcript
// listing call, handed to the commands as one managed object. Set-up
// registers it (request.context.objects->manage(...)); any member left
// empty, or no object at all, takes the default named below.
//
//   auto services = std::make_shared<BrowseServices>();
//   services->group_cover_albums = [](const storage::Storage& s) { return group_cover_albums(s); };
//   objects->manage(services);
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "jobs/analysis/transcript_list.h"
#include "catalog/works_list.h"

namespace corvale::commands {
using catalog::AlbumGrouper;
using catalog::media_filter_sql_builder;
using catalog::MediaFilterSqlBuilder;
using jobs::TranscriptCueBuilder;
using jobs::whole_line_cue;

struct BrowseServices {
  // Runs before every works listing; empty: catalog::group_cover_albums.
  AlbumGrouper group_cover_albums;
  // The list filter as SQL; empty: media_filter_sql_builder with the
  // near-duplicate grouper of the managed NearDuplicateService, if any.
  MediaFilterSqlBuilder media_filter_sql;
  // Splits transcript lines into display cues; empty: whole_line_cue. (The
  // built-in translation pack's revision is the managed
  // BuiltinTranslationRevision of commands/translation_revision.h.)
  TranscriptCueBuilder transcript_cues;
};

}  // namespace corvale::commands
