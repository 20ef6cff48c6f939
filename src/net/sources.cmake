# The HTTP client: libcurl, or on Windows the system's WinHTTP.
if(WIN32)
  target_sources(fissora_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/http_winhttp.cpp)
else()
  target_sources(fissora_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/http.cpp)
endif()
