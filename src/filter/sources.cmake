# Pure builders: per-copy draws, filter graphs, encoder arguments.
fissora_folder_library(filter DEPENDS options platform text)
file(GLOB _fissora_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(fissora_filter PRIVATE ${_fissora_srcs})
