# fissora.exe's icon, version information and manifest (packaging/windows/),
# compiled by MinGW's windres into the program. The icon is drawn from
# packaging/fissora.svg at the sizes Explorer, the taskbar and the Start menu
# ask for; the 256-pixel image is stored as PNG, as Windows expects.
find_program(FISSORA_RSVG rsvg-convert REQUIRED)
find_program(FISSORA_ICOTOOL icotool REQUIRED)
set(_res ${CMAKE_BINARY_DIR}/resources)
set(_svg ${CMAKE_SOURCE_DIR}/packaging/fissora.svg)
set(FISSORA_ICO ${_res}/fissora.ico)
set(_bitmaps)
foreach(_size 16 20 24 32 40 48 64 128)
  add_custom_command(OUTPUT ${_res}/icon-${_size}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_res}
    COMMAND ${FISSORA_RSVG} -w ${_size} -h ${_size} ${_svg} -o ${_res}/icon-${_size}.png
    DEPENDS ${_svg} VERBATIM)
  list(APPEND _bitmaps ${_res}/icon-${_size}.png)
endforeach()
add_custom_command(OUTPUT ${FISSORA_ICO}
  COMMAND ${FISSORA_RSVG} -w 256 -h 256 ${_svg} -o ${_res}/icon-256.png
  COMMAND ${FISSORA_ICOTOOL} -c -o ${FISSORA_ICO} ${_bitmaps} -r ${_res}/icon-256.png
  DEPENDS ${_svg} ${_bitmaps}
  COMMENT "Drawing fissora.ico"
  VERBATIM)

set(FISSORA_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
string(REPLACE "." "," FISSORA_VERSION_COMMAS ${FISSORA_VERSION_QUAD})
string(TIMESTAMP FISSORA_COPYRIGHT_YEAR "%Y" UTC)
set(FISSORA_MANIFEST ${_res}/fissora.manifest)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/fissora.manifest ${FISSORA_MANIFEST} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/fissora.rc ${_res}/fissora.rc @ONLY)
set_source_files_properties(${_res}/fissora.rc PROPERTIES OBJECT_DEPENDS "${FISSORA_ICO};${FISSORA_MANIFEST}")
target_sources(fissora PRIVATE ${_res}/fissora.rc)
