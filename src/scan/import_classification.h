// Import path classification and protected folders: the file-system side of
// importing dropped or chosen paths as library roots.
//
//   ImportCandidates c = classify_import_paths({"/lib", "/lib/RJ01/01.mp3"});
//   // c.folders == {"/lib"}
//   for (auto& f : c.folders) if (is_protected_system_folder(f)) ... refuse
//
// classify_import_paths does blocking work (canonicalisation, metadata, whole
// ZIP extraction); run it off the interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::scan {

inline constexpr std::string_view kFolderOffline = "FOLDER_OFFLINE";

struct ImportCandidates {
  // Canonical folders in path order, without duplicates and without any
  // folder that lies inside another one of the list.
  std::vector<std::string> folders;
  // One code per failed path, in input order: FOLDER_OFFLINE or a ZIP code.
  std::vector<std::string> errors;
  uint64_t unpacked = 0;  // ZIP archives unpacked (or found unpacked) and taken
  uint64_t skipped = 0;   // files that are neither a ZIP archive nor media
  // The notice of the first archive unpacked here with entries written
  // under shortened names (zip_entry_shortened_notice), if any.
  std::optional<std::string> shortened_notice;
};

// Folders are taken as they are, ZIP archives (extension "zip", any ASCII
// case) are unpacked beside themselves and their folder taken, media files
// bring their parent folder; everything else (a 7z archive too) is skipped.
// Never fails as a whole.
ImportCandidates classify_import_paths(const std::vector<std::string>& paths);

// The folders an import refuses as roots.
struct ProtectedFolders {
  // The operating system's program and data folders, each protected with
  // everything inside it except what lies inside an `open` folder.
  std::vector<std::string> system;
  // Folders inside system folders that hold the user's own files: where
  // removable drives mount (/run/media), the homes of image-based systems
  // (/var/home) and the user's $HOME.
  std::vector<std::string> open;
  // The user's XDG config, data and cache homes, protected with everything
  // inside them wherever they are.
  std::vector<std::string> user;
};

// The protected folders of this machine, canonical where they resolve:
// system /usr /etc /bin /sbin /lib /lib64 /boot /dev /proc /sys /run /var
// /opt; open /run/media, /var/home and $HOME (when it is absolute and is
// neither "/" nor contains a system folder); user $XDG_CONFIG_HOME,
// $XDG_DATA_HOME, $XDG_CACHE_HOME when set to absolute paths, else
// $HOME/.config, $HOME/.local/share, $HOME/.cache.
ProtectedFolders protected_system_folders();

// True when `folder` is or contains (component by component) a system or
// user folder, lies inside a user folder, or lies inside a system folder
// but not inside an open folder. So "/" and $HOME are protected, and so are
// /run/user/1000 and /var/lib, while /run/media/me/disk and /var/home/me/x
// are not.
bool is_protected_system_folder(std::string_view folder);
bool is_protected_system_folder(std::string_view folder, const ProtectedFolders& protected_folders);

}  // namespace corvale::scan
