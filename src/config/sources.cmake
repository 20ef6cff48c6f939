# Where the tools are, and the watermark images.
fissora_folder_library(config DEPENDS net platform stats text product)
file(GLOB _fissora_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(fissora_config PRIVATE ${_fissora_srcs})
