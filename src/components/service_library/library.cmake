# The project's own zenmo_member library (libzenmo_member.so / zenmo_member.dll),
# placed next to the fissora program, where the service-library search looks first.
# It reads JSON from whoever loads it, so it shares the program's nesting limit.
add_library(zenmo_member SHARED ${CMAKE_CURRENT_LIST_DIR}/zenmo_member.cpp ${CMAKE_SOURCE_DIR}/src/text/json_depth.cpp)
target_include_directories(zenmo_member PRIVATE ${FISSORA_LAYER_ROOT}/text)
target_link_libraries(zenmo_member PRIVATE nlohmann_json::nlohmann_json)
target_compile_options(zenmo_member PRIVATE ${FISSORA_WARNINGS})
set_target_properties(zenmo_member PROPERTIES
  OUTPUT_NAME zenmo_member
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
if(WIN32)
  # MinGW would call it libzenmo_member.dll; the program loads zenmo_member.dll.
  set_target_properties(zenmo_member PROPERTIES PREFIX "")
endif()
add_dependencies(fissora zenmo_member)
