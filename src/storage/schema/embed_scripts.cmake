# Writes a C++ source that holds the schema scripts byte for byte.
# Called as: cmake -DOUTPUT=<file.cc> -DSCRIPT_DIR=<dir> -DCOUNT=<n> -P embed_scripts.cmake
# and reads <dir>/001.sql .. the script numbered <n>.
# Each script becomes a char array of hexadecimal bytes, so no text of a
# script can break the generated source.
set(_out "// Generated from the schema scripts by embed_scripts.cmake; do not edit.\n")
string(APPEND _out "#include \"storage/schema/scripts.h\"\n\n#include <array>\n\n")
string(APPEND _out "namespace corvale::storage {\nnamespace {\n\n")
set(_table "")
foreach(_index RANGE 1 ${COUNT})
  if(_index LESS 10)
    set(_script ${SCRIPT_DIR}/00${_index}.sql)
  else()
    set(_script ${SCRIPT_DIR}/0${_index}.sql)
  endif()
  file(READ ${_script} _hex HEX)
  string(LENGTH "${_hex}" _hex_length)
  math(EXPR _size "${_hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
  # One line of the generated array per line of the script.
  string(REPLACE "'\\x0a'," "'\\x0a',\n  " _bytes "${_bytes}")
  string(APPEND _out "constexpr char kScript${_index}[${_size} + 1] = {\n  ${_bytes}'\\0'};\n\n")
  string(APPEND _table "    std::string_view(kScript${_index}, ${_size}),\n")
endforeach()
string(APPEND _out "constexpr std::array<std::string_view, ${COUNT}> kScripts = {\n${_table}};\n\n")
string(APPEND _out "}  // namespace\n\n")
string(APPEND _out "static_assert(kScripts.size() == kSchemaVersion, \"one script per schema version\");\n\n")
string(APPEND _out "std::string_view schema_script(int version) {\n")
string(APPEND _out "  if (version < 1 || version > kSchemaVersion) return {};\n")
string(APPEND _out "  return kScripts[static_cast<std::size_t>(version - 1)];\n}\n\n")
string(APPEND _out "}  // namespace corvale::storage\n")
file(WRITE ${OUTPUT}.tmp "${_out}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
