# One static library per folder under src/, each seeing only the folders it
# declares. Sources include headers as "folder/file.h"; a shared include root
# (src/) would let any file reach any folder, so every folder gets a root of
# its own in the build tree holding one link, <root>/<folder> -> src/<folder>,
# which its library publishes. Linking a folder's library brings its root and,
# through the public links, the roots of what it declares; a folder it does
# not declare is simply not there: "fatal error: job/runner.h: No such file or
# directory".

set(FISSORA_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)

function(_fissora_folder_root dir out)
  set(root ${FISSORA_LAYER_ROOT}/${dir})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${dir} ${root}/${dir} SYMBOLIC)
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# fissora_folder_library(<folder> [DEPENDS <folder>...] [LIBS <target>...])
# Defines fissora_<folder>; its sources.cmake adds the sources with
# target_sources(fissora_<folder> PRIVATE ...).
function(fissora_folder_library dir)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS" ${ARGN})
  _fissora_folder_root(${dir} root)
  add_library(fissora_${dir} STATIC)
  target_include_directories(fissora_${dir} PUBLIC ${root})
  target_compile_options(fissora_${dir} PRIVATE ${FISSORA_WARNINGS})
  list(TRANSFORM ARG_DEPENDS PREPEND fissora_)
  target_link_libraries(fissora_${dir} PUBLIC ${ARG_DEPENDS} ${ARG_LIBS} nlohmann_json::nlohmann_json Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY FISSORA_FOLDER_LIBRARIES fissora_${dir})
endfunction()
