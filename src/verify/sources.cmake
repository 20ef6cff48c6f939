# Are copies distinct: renditions, signature matches, quality, pairing outputs with sources.
fissora_folder_library(verify DEPENDS locate filter options platform text)
file(GLOB _fissora_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(fissora_verify PRIVATE ${_fissora_srcs})
