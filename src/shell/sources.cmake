# The shells: the embedded page (Brotli table generated at build time), the
# loopback server (`fissora serve`), the program's entry and, with
# FISSORA_GUI, the GTK window.
# Windows: no Brotli for MinGW, so the page files are stored as they are;
# cpp-httplib's whole header comes from scripts/build-win-deps.
if(NOT WIN32)
  find_program(FISSORA_BROTLI brotli REQUIRED)
  pkg_check_modules(FISSORA_BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  pkg_check_modules(FISSORA_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  set(_shell_system_libs PkgConfig::FISSORA_BROTLIDEC)
else()
  set(_shell_system_libs fissora_win_httplib)
endif()

set(_shell_dir ${CMAKE_CURRENT_LIST_DIR})
set(_asset_out ${CMAKE_BINARY_DIR}/assets)
file(GLOB_RECURSE _ui_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*.html ${CMAKE_SOURCE_DIR}/ui/*.css ${CMAKE_SOURCE_DIR}/ui/*.js)
file(GLOB _bridge_files CONFIGURE_DEPENDS ${_shell_dir}/*.js)

# What the shells load: index.html with its style sheet inline and app.js,
# the scripts it names joined in its order (bundle_page.cmake). The files
# themselves stay served under their own names.
set(_bundle_dir ${_asset_out}/bundle)
add_custom_command(OUTPUT ${_bundle_dir}/index.html ${_bundle_dir}/app.js
  COMMAND ${CMAKE_COMMAND} -DUI=${CMAKE_SOURCE_DIR}/ui -DOUT=${_bundle_dir} -P ${_shell_dir}/bundle_page.cmake
  DEPENDS ${_ui_files} ${_shell_dir}/bundle_page.cmake
  COMMENT "Joining the page's scripts"
  VERBATIM)
list(REMOVE_ITEM _ui_files ${CMAKE_SOURCE_DIR}/ui/index.html)
set(_bundle_files ${_bundle_dir}/index.html ${_bundle_dir}/app.js)

set(_manifest "")
set(_compressed "")
foreach(_f IN LISTS _ui_files _bridge_files _bundle_files)
  if(_f IN_LIST _bundle_files)
    get_filename_component(_name ${_f} NAME)
    set(_url "/${_name}")
  elseif(_f IN_LIST _bridge_files)
    get_filename_component(_name ${_f} NAME)
    set(_url "/__shell/${_name}")
  else()
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/ui ${_f})
    set(_url "/${_rel}")
  endif()
  set(_br ${_asset_out}${_url}.br)
  get_filename_component(_br_dir ${_br} DIRECTORY)
  if(WIN32)
    set(_store ${CMAKE_COMMAND} -E copy ${_f} ${_br})
  else()
    set(_store ${FISSORA_BROTLI} -f -q 11 -o ${_br} ${_f})
  endif()
  add_custom_command(OUTPUT ${_br}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_br_dir}
    COMMAND ${_store}
    DEPENDS ${_f}
    VERBATIM)
  string(APPEND _manifest "${_url}|${_br}\n")
  list(APPEND _compressed ${_br})
endforeach()
file(WRITE ${_asset_out}/manifest.txt.in "${_manifest}")
configure_file(${_asset_out}/manifest.txt.in ${_asset_out}/manifest.txt COPYONLY)

add_custom_command(OUTPUT ${_asset_out}/assets_table.cpp
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${_asset_out}/manifest.txt -DOUT=${_asset_out}/assets_table.cpp
          -P ${_shell_dir}/embed_assets.cmake
  DEPENDS ${_compressed} ${_asset_out}/manifest.txt ${_shell_dir}/embed_assets.cmake
  COMMENT "Embedding the page files"
  VERBATIM)

fissora_folder_library(shell DEPENDS app cli locate job options platform stats text product
  LIBS CLI11::CLI11 ${_shell_system_libs})
target_sources(fissora_shell PRIVATE
  ${_asset_out}/assets_table.cpp
  ${_shell_dir}/assets.cpp
  ${_shell_dir}/shell_common.cpp
  ${_shell_dir}/serve.cpp
  ${_shell_dir}/request_filter.cpp
  ${_shell_dir}/instance.cpp
  ${_shell_dir}/app_window.cpp)
# The HTTP parts (shell/http_module.h): a library loaded at first use, linked
# into the Windows program.
set(_http_sources ${_shell_dir}/page_server.cpp ${_shell_dir}/presence.cpp ${_shell_dir}/http_module_entry.cpp)
if(WIN32)
  # The window is the app window over the loopback server (window_app.cpp).
  target_sources(fissora_shell PRIVATE ${_shell_dir}/assets_raw.cpp ${_shell_dir}/window_app.cpp
                 ${_http_sources} ${_shell_dir}/http_module_linked.cpp)
else()
  target_sources(fissora_shell PRIVATE ${_shell_dir}/assets_brotli.cpp ${_shell_dir}/window_loader.cpp
                 ${_shell_dir}/http_module_loader.cpp)
endif()

# The program: the shells' entry over everything else.
add_executable(fissora ${_shell_dir}/main.cpp)
target_compile_options(fissora PRIVATE ${FISSORA_WARNINGS})
if(WIN32)
  target_link_libraries(fissora PRIVATE fissora_shell)
else()
  # Whole: the shells' own parts that only its libraries call (the page's
  # files, the folder commands, the request filter) are in the program for
  # them to take.
  target_link_libraries(fissora PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,fissora_shell>)
endif()

# fissora_shell_module(NAME OUTPUT_NAME SOURCE...): a library of the program's
# own that it loads when a command first needs it (the window, the HTTP
# parts). It leaves the core's symbols undefined and takes them from the
# program, which exports them. The program's own are built together with it,
# so that `build/fissora` always finds them beside itself.
function(fissora_shell_module name output_name)
  add_library(${name} MODULE ${ARGN})
  # The shell library's view of the folders, without linking their code in.
  target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:fissora_shell,INCLUDE_DIRECTORIES>)
  target_compile_options(${name} PRIVATE ${FISSORA_WARNINGS})
  target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json Threads::Threads)
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${output_name} LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

if(NOT WIN32)
  set_target_properties(fissora PROPERTIES ENABLE_EXPORTS ON)
  fissora_shell_module(fissora_http fissora-http ${_http_sources})
  target_link_libraries(fissora_http PRIVATE PkgConfig::FISSORA_HTTPLIB)
  add_dependencies(fissora fissora_http)
endif()

# The window is a library of its own that `fissora` loads only when it is
# started without a command (shell/window_module.h): terminal commands and
# serve never map GTK/WebKitGTK.
# fissora_window_library(NAME SOURCE...): the window library from these
# sources (the tests build one more, with the window's own check, in a
# folder of its own).
function(fissora_window_library name)
  fissora_shell_module(${name} fissora-window ${ARGN})
  target_link_libraries(${name} PRIVATE PkgConfig::FISSORA_GTK)
endfunction()

if(FISSORA_GUI AND NOT WIN32)
  pkg_check_modules(FISSORA_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  fissora_window_library(fissora_window ${_shell_dir}/window_gtk.cpp)
  add_dependencies(fissora fissora_window)
endif()
