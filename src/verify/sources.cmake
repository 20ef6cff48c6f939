# Every .cpp of this folder belongs to the core library.
file(GLOB _fissora_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(fissora_core PRIVATE ${_fissora_srcs})
