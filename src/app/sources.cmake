# The command table and its handlers, the shared state the shells hand in.
fissora_folder_library(app DEPENDS components locate env job options platform stats text verify product)
file(GLOB _fissora_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(fissora_app PRIVATE ${_fissora_srcs})
