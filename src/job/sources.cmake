# Planning and running jobs: probe and scan, copy plans, the encoder runner, events.
fissora_folder_library(job DEPENDS config env filter options platform stats text verify product)
file(GLOB _fissora_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(fissora_job PRIVATE ${_fissora_srcs})
