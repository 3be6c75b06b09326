# Writes a C++ source holding the listening page byte for byte.
# Called as: cmake -DINPUT=<page.html> -DOUTPUT=<file.cc> -P embed_page.cmake
# The page becomes a char array of hexadecimal bytes, so no text of it can
# break the generated source.
file(READ ${INPUT} _hex HEX)
string(LENGTH "${_hex}" _hex_length)
math(EXPR _size "${_hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
string(REPLACE "'\\x0a'," "'\\x0a',\n  " _bytes "${_bytes}")
set(_out "// Generated from listening_page.html by embed_page.cmake; do not edit.\n")
string(APPEND _out "#include \"lan/listening_page.h\"\n\n")
string(APPEND _out "namespace corvale::lan {\nnamespace {\n\n")
string(APPEND _out "constexpr char kPage[${_size} + 1] = {\n  ${_bytes}'\\0'};\n\n")
string(APPEND _out "}  // namespace\n\n")
string(APPEND _out "std::string_view listening_page() { return std::string_view(kPage, ${_size}); }\n\n")
string(APPEND _out "}  // namespace corvale::lan\n")
file(WRITE ${OUTPUT}.tmp "${_out}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
