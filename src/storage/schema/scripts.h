// The catalogue's schema scripts, built into the program.
//
// Script N (1..kSchemaVersion) takes a catalogue from version N-1 to N: it
// opens with "BEGIN IMMEDIATE;", creates or changes its objects, sets
// PRAGMA user_version to N and commits. Script 1 alone is preceded by the
// connection prelude (the PRAGMA lines applied to every connection), which
// ends at its first "BEGIN IMMEDIATE;". The texts are the files 001.sql ..
// 022.sql of this folder, byte for byte, embedded at build time.
//
// Every statement that creates a schema object starts its line with
// "CREATE", then optionally "UNIQUE" or "VIRTUAL", the object kind and its
// name, so that the schema check can list the objects from the texts.
#pragma once

#include <string_view>

namespace corvale::storage {

// The schema version this program writes and accepts.
constexpr int kSchemaVersion = 23;

// The text of script `version` (1..kSchemaVersion); empty if out of range.
std::string_view schema_script(int version);

}  // namespace corvale::storage
