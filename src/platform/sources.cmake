# Shared pieces built on the facilities, then one implementation per system.
fissora_folder_library(platform DEPENDS text LIBS ${FISSORA_PLATFORM_SYSTEM_LIBS})
file(GLOB _fissora_platform_common CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
if(WIN32)
  file(GLOB _fissora_platform_impl CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/win/*.cpp)
else()
  file(GLOB _fissora_platform_impl CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/posix/*.cpp)
endif()
target_sources(fissora_platform PRIVATE ${_fissora_platform_common} ${_fissora_platform_impl})
