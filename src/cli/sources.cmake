file(GLOB _fissora_cli_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(fissora PRIVATE ${_fissora_cli_srcs})
