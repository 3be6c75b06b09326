// The archive an unpacked folder came from. The scanner unpacks "X.zip"
// into the folder "X" beside it (with a marker file inside) and, on later
// scans, takes a folder of that name as the archive's, unpacked. A layout
// that moves such a folder moves its archive with it, to the folder's new
// name plus the archive's extension, so that the next scan finds the
// folder again instead of unpacking the archive a second time.
//
//   if (auto zip = unpacked_archive_of(root_path, "old/RJ01"))   // "old/RJ01.zip"
//     ops.push_back({"move_file", id, root_id, *zip, companion_archive_path("Circle/RJ01 T", *zip)});
//
// The disk is looked at beneath the root only (beneath/beneath.h): no link
// below the root is followed.
#pragma once  // Map: docs/architecture.md#organize

#include <optional>
#include <string>
#include <string_view>

namespace corvale::organize::layout {

// The root-relative path of the archive whose unpacked folder is `folder`
// ('/'-separated below the root): `folder` holds the unpacking marker and a
// regular file beside it is named as `folder` plus a ZIP extension (any
// letter case) whose unpacking target is `folder`. None otherwise.
std::optional<std::string> unpacked_archive_of(const std::string& root_path, const std::string& folder);

// Where the archive goes when its folder moves to `folder_target`: the
// target plus the archive's own extension.
std::string companion_archive_path(std::string_view folder_target, std::string_view archive);

}  // namespace corvale::organize::layout
