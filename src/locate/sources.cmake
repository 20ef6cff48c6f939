# Where things are: ffmpeg and ffprobe (the locator, and the route they were
# found by for the pages), the installed program's parts, the watermark images.
fissora_folder_library(locate DEPENDS net platform stats text product)
file(GLOB _fissora_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(fissora_locate PRIVATE ${_fissora_srcs})
