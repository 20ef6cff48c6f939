# Does the build keep the folders' layers? Each row names a folder, a header
# a file of that folder would include, and whether its declared dependencies
# allow it. Every row becomes a one-line source compiled with exactly that
# folder's view (an object library left out of the normal build); the test
# `layers` builds each and expects the refused ones to stop at the include.
set(_layer_rows
  "text|job/runner.h|refused"            # the bottom reaching the top
  "platform|options/job_config.h|refused"
  "locate|filter/variant.h|refused"      # the random generator lives in text/ now
  "verify|job/copy/copy_plan.h|refused"  # the job uses the checker, not the other way
  "job|app/host.h|refused"               # the job speaks to an event sink
  "app|cli/cli.h|refused"                # the core knows no front end
  "cli|shell/front_ends.h|refused"       # the shells sit above the terminal commands
  "job|verify/verify.h|allowed"
  "locate|text/rng.h|allowed"
  "shell|cli/cli.h|allowed")

set(_layer_src ${CMAKE_CURRENT_BINARY_DIR}/layer_probes)
set(_layer_table "")
set(_n 0)
foreach(_row IN LISTS _layer_rows)
  string(REPLACE "|" ";" _cells "${_row}")
  list(GET _cells 0 _folder)
  list(GET _cells 1 _header)
  list(GET _cells 2 _expect)
  set(_target layer_probe_${_n})
  file(WRITE ${_layer_src}/${_target}.cpp.in "// ${_folder} including ${_header}\n#include \"${_header}\"\n")
  configure_file(${_layer_src}/${_target}.cpp.in ${_layer_src}/${_target}.cpp COPYONLY)
  add_library(${_target} OBJECT EXCLUDE_FROM_ALL ${_layer_src}/${_target}.cpp)
  target_link_libraries(${_target} PRIVATE fissora_${_folder})
  list(APPEND _layer_table "${_target}|${_folder}|${_header}|${_expect}")
  math(EXPR _n "${_n} + 1")
endforeach()

string(REPLACE ";" "," _layer_table_arg "${_layer_table}")
add_test(NAME layers
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} "-DROWS=${_layer_table_arg}"
          -P ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)
set_tests_properties(layers PROPERTIES LABELS unit TIMEOUT 600)
