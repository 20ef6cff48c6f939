# Text helpers everything else builds on: UTF-8, trimming, numbers, JSON text,
# the random sources.
fissora_folder_library(text)
file(GLOB _fissora_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(fissora_text PRIVATE ${_fissora_srcs})
