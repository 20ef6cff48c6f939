# Stand-in service libraries for the component tests, and the paths the tests
# need: the project's own zenmo_member library and each stand-in.
set(_zm_modes echo missing_export null_reply non_json not_ok_msg not_ok_nomsg ok_text_true ok_no_data bad_utf8)
set(_zm_defs ZENMO_MEMBER_LIB="$<TARGET_FILE:zenmo_member>")
foreach(mode IN LISTS _zm_modes)
  add_library(zm_${mode} SHARED ${CMAKE_CURRENT_LIST_DIR}/tools/zm_stand_in.cpp)
  target_compile_definitions(zm_${mode} PRIVATE ZM_MODE_${mode})
  set_target_properties(zm_${mode} PROPERTIES CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/zm_stand_ins
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/zm_stand_ins)
  list(APPEND _zm_defs ZM_LIB_${mode}="$<TARGET_FILE:zm_${mode}>")
  list(APPEND _zm_targets zm_${mode})
endforeach()
foreach(t fissora_unit fissora_integration)
  if(TARGET ${t})
    target_compile_definitions(${t} PRIVATE ${_zm_defs})
    add_dependencies(${t} zenmo_member ${_zm_targets})
  endif()
endforeach()
