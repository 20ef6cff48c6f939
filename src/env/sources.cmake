# Encoder detection, the machine query and the environment report.
fissora_folder_library(env DEPENDS locate platform stats text)
file(GLOB _fissora_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(fissora_env PRIVATE ${_fissora_srcs})
