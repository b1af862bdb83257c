# Third-party libraries as interface targets, the same names in both builds:
#   baulotse::boost   Boost headers (Beast, Asio, JSON, URL, Regex: all header-only here)
#   baulotse::sodium  libsodium (Ed25519, SHA-256, random, constant-time compare)
#   baulotse::zip     libzip with zlib
#   baulotse::http    the HTTPS client's system library (libcurl on Linux, WinHTTP on Windows)
#   baulotse::crypto  the system's SHA-256 (libcrypto on Linux, CNG on Windows)
# The Windows build finds libsodium and libzip in BAULOTSE_DEPS_PREFIX, cross-compiled by
# scripts/build-windows-deps from Debian's source packages.

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

add_library(baulotse::boost INTERFACE IMPORTED)
target_compile_definitions(baulotse::boost INTERFACE BOOST_ALL_NO_LIB BOOST_JSON_NO_LIB
                           BOOST_URL_NO_LIB BOOST_REGEX_STANDALONE)

add_library(baulotse::sodium INTERFACE IMPORTED)
add_library(baulotse::zip INTERFACE IMPORTED)
add_library(baulotse::http INTERFACE IMPORTED)
add_library(baulotse::crypto INTERFACE IMPORTED)

if(WIN32)
  set(BAULOTSE_DEPS_PREFIX "${CMAKE_SOURCE_DIR}/build/windows-deps/prefix" CACHE PATH
      "Prefix holding the cross-compiled libsodium and libzip")
  set(BAULOTSE_BOOST_INCLUDE "${CMAKE_SOURCE_DIR}/build/windows-deps/boost-include" CACHE PATH
      "Folder that holds only a 'boost' link to the system's Boost headers")
  if(NOT EXISTS "${BAULOTSE_DEPS_PREFIX}/lib/libsodium.a")
    message(FATAL_ERROR "libsodium for Windows missing in ${BAULOTSE_DEPS_PREFIX}: "
                        "run scripts/build-windows-deps first")
  endif()
  target_include_directories(baulotse::boost SYSTEM INTERFACE ${BAULOTSE_BOOST_INCLUDE})
  target_compile_definitions(baulotse::boost INTERFACE _WIN32_WINNT=0x0A00)
  target_include_directories(baulotse::sodium SYSTEM INTERFACE ${BAULOTSE_DEPS_PREFIX}/include)
  target_compile_definitions(baulotse::sodium INTERFACE SODIUM_STATIC)
  # libsodium's random numbers come from advapi32 (RtlGenRandom).
  target_link_libraries(baulotse::sodium INTERFACE ${BAULOTSE_DEPS_PREFIX}/lib/libsodium.a advapi32)
  find_library(MINGW_ZLIB NAMES libz.a z REQUIRED)
  target_include_directories(baulotse::zip SYSTEM INTERFACE ${BAULOTSE_DEPS_PREFIX}/include)
  target_compile_definitions(baulotse::zip INTERFACE ZIP_STATIC)
  # libzip's random numbers come from advapi32 (CryptGenRandom).
  target_link_libraries(baulotse::zip INTERFACE ${BAULOTSE_DEPS_PREFIX}/lib/libzip.a
                        ${MINGW_ZLIB} advapi32 bcrypt)
  target_link_libraries(baulotse::http INTERFACE winhttp)
  target_link_libraries(baulotse::crypto INTERFACE bcrypt)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  find_package(CURL REQUIRED)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  target_link_libraries(baulotse::sodium INTERFACE PkgConfig::SODIUM)
  target_link_libraries(baulotse::zip INTERFACE PkgConfig::LIBZIP)
  target_link_libraries(baulotse::http INTERFACE CURL::libcurl)
  target_link_libraries(baulotse::crypto INTERFACE OpenSSL::Crypto)
endif()
