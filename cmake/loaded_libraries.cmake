# Off Windows, libcurl and libarchive are loaded when a download or an unpacking
# first needs them (net/curl_calls.h, components/archive_calls.h), not linked:
# together they bring some forty libraries that every terminal command used to
# map and relocate at its start. libcrypto, for the downloaded package's
# checksum, likewise (platform/posix/crypto_calls.h). The program loads them by the file name the
# loader knows them by, read here from the development library built against.

# fissora_library_soname(<file> <out>): the SONAME of the shared library <file>.
function(fissora_library_soname file out)
  get_filename_component(real ${file} REALPATH)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${real} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  string(REGEX MATCH "SONAME +([^ \n]+)" _ "${dump}")
  if(NOT rc EQUAL 0 OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "cannot read the SONAME of ${file}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
list(GET LIBCURL_LINK_LIBRARIES 0 _curl_file)
list(GET LIBARCHIVE_LINK_LIBRARIES 0 _archive_file)
fissora_library_soname(${_curl_file} FISSORA_LIBCURL_FILE)
fissora_library_soname(${_archive_file} FISSORA_LIBARCHIVE_FILE)
fissora_library_soname(${OPENSSL_CRYPTO_LIBRARY} FISSORA_LIBCRYPTO_FILE)

# Their headers only: the types and constants the calls take.
add_library(fissora_curl_headers INTERFACE)
target_include_directories(fissora_curl_headers INTERFACE ${LIBCURL_INCLUDE_DIRS})
target_compile_definitions(fissora_curl_headers INTERFACE FISSORA_LIBCURL_FILE="${FISSORA_LIBCURL_FILE}")
add_library(fissora_archive_headers INTERFACE)
target_include_directories(fissora_archive_headers INTERFACE ${LIBARCHIVE_INCLUDE_DIRS})
target_compile_definitions(fissora_archive_headers INTERFACE FISSORA_LIBARCHIVE_FILE="${FISSORA_LIBARCHIVE_FILE}")
add_library(fissora_crypto_headers INTERFACE)
target_include_directories(fissora_crypto_headers INTERFACE ${OPENSSL_INCLUDE_DIR})
target_compile_definitions(fissora_crypto_headers INTERFACE FISSORA_LIBCRYPTO_FILE="${FISSORA_LIBCRYPTO_FILE}")

# dpkg-shlibdeps reads a package's dependencies from the libraries its files
# are linked to, and the program is linked to none of these: this library
# (built only by scripts/package-deb, never installed) is, for it to read.
add_library(fissora_loaded_libraries MODULE EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/packaging/linux/loaded_libraries.cpp)
target_link_libraries(fissora_loaded_libraries PRIVATE fissora_net fissora_components
                      PkgConfig::LIBCURL PkgConfig::LIBARCHIVE OpenSSL::Crypto)
