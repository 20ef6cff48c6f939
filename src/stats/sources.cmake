# The usage statistics file.
fissora_folder_library(stats DEPENDS platform text)
file(GLOB _fissora_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(fissora_stats PRIVATE ${_fissora_srcs})
