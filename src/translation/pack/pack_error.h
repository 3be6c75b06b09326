// PackError: the error of every pack operation (download, install from a
// folder, verification, removal). Its display text is what the pack
// commands hand the interface:
//
//   Busy                 PACK_BUSY
//   Cancelled            PACK_CANCELLED
//   Source               PACK_SOURCE
//   Network{detail}      PACK_NETWORK {"detail":"..."}
//   NetworkMirror{detail} PACK_NETWORK.mirror {"detail":"..."}
//   Integrity{file}      PACK_INTEGRITY {"file":"..."}
//   Missing{file}        PACK_MISSING {"file":"..."}
//   Io{detail}           PACK_IO {"detail":"..."}
//
// A parameter is written as a compact JSON object after one blank, its value
// escaped as a JSON string (so a coded text inside `detail` arrives with its
// quotes escaped).
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace corvale::translation {

struct PackBusy {
  friend bool operator==(const PackBusy&, const PackBusy&) = default;
};
struct PackCancelled {
  friend bool operator==(const PackCancelled&, const PackCancelled&) = default;
};
struct PackSource {
  friend bool operator==(const PackSource&, const PackSource&) = default;
};
struct PackNetwork {
  std::string detail;
  friend bool operator==(const PackNetwork&, const PackNetwork&) = default;
};
struct PackNetworkMirror {
  std::string detail;
  friend bool operator==(const PackNetworkMirror&, const PackNetworkMirror&) = default;
};
struct PackIntegrity {
  std::string file;
  friend bool operator==(const PackIntegrity&, const PackIntegrity&) = default;
};
struct PackMissing {
  std::string file;
  friend bool operator==(const PackMissing&, const PackMissing&) = default;
};
struct PackIo {
  std::string detail;
  friend bool operator==(const PackIo&, const PackIo&) = default;
};

using PackError = std::variant<PackBusy, PackCancelled, PackSource, PackNetwork, PackNetworkMirror,
                               PackIntegrity, PackMissing, PackIo>;

// The display text: the code ("PACK_BUSY", ..., "PACK_IO"), and for a
// variant with a parameter one blank and {"detail":...} or {"file":...}.
std::string to_string(const PackError& e);

// The detail of a PackIo whose disk is full, or that may not write there.
inline constexpr std::string_view kDiskFull = "DISK_FULL";
inline constexpr std::string_view kDiskDenied = "DISK_DENIED";

// PackIo for `errno_value`: kDiskFull for a full disk or quota, kDiskDenied
// for a refused or read-only place, else the system's text.
PackError pack_io_error(int errno_value);

}  // namespace corvale::translation
