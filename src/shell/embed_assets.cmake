# Writes the C++ table of the embedded page files.
# cmake -DMANIFEST=<file of "url-path|compressed-file" lines> -DOUT=<file.cpp> -P embed_assets.cmake
file(STRINGS "${MANIFEST}" _entries)
set(_arrays "")
set(_rows "")
set(_i 0)
foreach(_entry IN LISTS _entries)
  string(REPLACE "|" ";" _parts "${_entry}")
  list(GET _parts 0 _url)
  list(GET _parts 1 _file)
  file(READ "${_file}" _hex HEX)
  string(LENGTH "${_hex}" _hexlen)
  math(EXPR _size "${_hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n  " _bytes "${_bytes}")
  string(APPEND _arrays "alignas(8) const unsigned char kAsset${_i}[] = {\n  ${_bytes}\n};\n")
  string(APPEND _rows "    {\"${_url}\", std::string_view(reinterpret_cast<const char*>(kAsset${_i}), ${_size})},\n")
  math(EXPR _i "${_i} + 1")
endforeach()
file(WRITE "${OUT}.tmp"
"// Generated at build time from ui/ and src/shell/*.js; Brotli-compressed bytes.\n"
"#include \"shell/assets.h\"\n\n"
"namespace fissora::shell {\n\nnamespace {\n\n${_arrays}\n}  // namespace\n\n"
"std::span<const EmbeddedAsset> embedded_assets() {\n"
"  static const EmbeddedAsset table[] = {\n${_rows}  };\n"
"  return table;\n}\n\n}  // namespace fissora::shell\n")
file(RENAME "${OUT}.tmp" "${OUT}")
