# Dependencies of the Windows cross-build. Header-only libraries come from
# this machine's Debian headers, copied into the build folder so that no other
# host header (glibc's) can be picked up; liblzma, libarchive and cpp-httplib's
# whole header come from scripts/build-win-deps; GoogleTest from Debian's
# source tree. The rest is the system's own: WinHTTP, BCrypt, Winsock, COM.
set(FISSORA_WIN_DEPS ${CMAKE_BINARY_DIR}/deps CACHE PATH "Prefix of the libraries built by scripts/build-win-deps")
set(_host_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(_dir nlohmann CLI)
  if(NOT EXISTS /usr/include/${_dir})
    message(FATAL_ERROR "/usr/include/${_dir} is missing: run scripts/install-deps")
  endif()
  file(COPY /usr/include/${_dir} DESTINATION ${_host_headers})
endforeach()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_host_headers})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_host_headers})

foreach(_lib archive lzma)
  if(NOT EXISTS ${FISSORA_WIN_DEPS}/lib/lib${_lib}.a)
    message(FATAL_ERROR "${FISSORA_WIN_DEPS}/lib/lib${_lib}.a is missing: run scripts/build-win-deps")
  endif()
endforeach()
add_library(fissora_win_lzma STATIC IMPORTED)
set_target_properties(fissora_win_lzma PROPERTIES IMPORTED_LOCATION ${FISSORA_WIN_DEPS}/lib/liblzma.a
  INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
add_library(fissora_win_archive STATIC IMPORTED)
set_target_properties(fissora_win_archive PROPERTIES IMPORTED_LOCATION ${FISSORA_WIN_DEPS}/lib/libarchive.a
  INTERFACE_INCLUDE_DIRECTORIES ${FISSORA_WIN_DEPS}/include
  INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC
  INTERFACE_LINK_LIBRARIES "fissora_win_lzma;bcrypt")
add_library(fissora_win_httplib INTERFACE IMPORTED)
set_target_properties(fissora_win_httplib PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${FISSORA_WIN_DEPS}/include
  # Windows 10 and later: httplib wants the Vista+ socket calls.
  INTERFACE_COMPILE_DEFINITIONS "_WIN32_WINNT=0x0A00"
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32")

# The system libraries behind the folders that wrap them.
set(FISSORA_PLATFORM_SYSTEM_LIBS bcrypt ole32 shell32 advapi32)
set(FISSORA_NET_SYSTEM_LIBS winhttp)
set(FISSORA_COMPONENTS_SYSTEM_LIBS fissora_win_archive)

if(FISSORA_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(_t gtest gtest_main gmock)
    if(NOT TARGET GTest::${_t})
      add_library(GTest::${_t} ALIAS ${_t})
    endif()
  endforeach()
endif()
