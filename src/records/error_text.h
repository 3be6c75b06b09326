// The wire forms of an error text that reaches the interface, written in
// one place for every module that hands the interface an error text: the
// command edge (commands/error_text.h) and the status texts the services
// and the store publish (a translation stage's last error, the store
// fetch's last error). The interface reads them with its one decoder
// (ui/src/i18n/errors.ts).
//
//   coded_text("MEDIA_MISSING", "")                   "MEDIA_MISSING"
//   coded_text("CODE", text_params({{"path", "a"}}))  "CODE {\"path\":\"a\"}"
//   prefixed_text("STORAGE_ERROR", "SQLite: ...")     "STORAGE_ERROR: SQLite: ..."
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace corvale::records {

// The code alone; with a detail (a JSON object of parameters), the code,
// one blank and the detail.
std::string coded_text(std::string_view code, std::string_view detail);

// The code, ": " and the detail (an error text of its own).
std::string prefixed_text(std::string_view code, std::string_view detail);

// {"name":"text",...}: each name and text a JSON string, in the order given.
std::string text_params(
    std::initializer_list<std::pair<std::string_view, std::string_view>> params);

}  // namespace corvale::records
