// The title shown for a work whose title is only its product code: the
// name of the folder that holds one of its files, since that folder usually
// carries the work's real name.
//
//   title_for_code_named_media("RJ01234567", blob("Work name/Disc 1/cover.jpg"))
//     == "Work name"
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvale::catalog {

// `title` unchanged unless it is exactly one strict product code (RJ, VJ or
// BJ and 6 to 10 digits, upper case) and `relative_path` (a path blob of a
// file of the work, relative to its library root) is given and decodes.
// Then the name of the folder holding the file (invalid UTF-8 replaced),
// climbing out of container and image folders ("scans", "画像",
// "特典イラスト", "mp3": catalog::is_untitled_folder_name), except that a
// folder whose name begins with "Disc" gives the name of the folder above
// it, or its own name when there is none. A file at the top of the root,
// one with only container folders above it, or an empty folder name, keeps
// the title.
std::string title_for_code_named_media(std::string_view title,
                                       std::optional<std::span<const uint8_t>> relative_path);

}  // namespace corvale::catalog
