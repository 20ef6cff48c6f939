# The HTTP client: libcurl (loaded at the first transfer), or on Windows the
# system's WinHTTP.
fissora_folder_library(net DEPENDS platform text product LIBS ${FISSORA_NET_SYSTEM_LIBS})
if(WIN32)
  target_sources(fissora_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/http_winhttp.cpp)
else()
  target_sources(fissora_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/http.cpp ${CMAKE_CURRENT_LIST_DIR}/curl_calls.cpp)
endif()
