# The component installer, the package archive, the service library.
fissora_folder_library(components DEPENDS locate net platform text LIBS ${FISSORA_COMPONENTS_SYSTEM_LIBS})
file(GLOB _fissora_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(fissora_components PRIVATE ${_fissora_srcs})
