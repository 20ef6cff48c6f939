# The terminal commands (the program's entry is the shells', shell/main.cpp).
fissora_folder_library(cli DEPENDS app components locate env filter job options platform text verify product LIBS CLI11::CLI11)
file(GLOB _fissora_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(fissora_cli PRIVATE ${_fissora_srcs})
