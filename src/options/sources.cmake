# The option records, their choice tables, the page's defaults, presets and schema.
fissora_folder_library(options DEPENDS text)
file(GLOB _fissora_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(fissora_options PRIVATE ${_fissora_srcs})
