# Cross-build for 64-bit Windows with Debian's MinGW-w64, the "posix"
# threading variant (the "win32" one has no std::thread or std::mutex).
# Tests run through Wine.
#
# Debian ships no MinGW libcurl, OpenSSL or libjpeg: scripts/windows-deps.sh
# builds them, with zlib, as static libraries into a prefix that it prints.
# Hand it over as -DPANOFETCH_MINGW_DEPS=<prefix> or in the environment
# variable of that name; find_package(CURL), find_package(OpenSSL),
# find_package(JPEG) and find_package(ZLIB) then find them there before
# anything in the MinGW tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PANOFETCH_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PANOFETCH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PANOFETCH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PANOFETCH_MINGW_TRIPLE}-windres)

# Everything linked in, so that the programs need no MinGW DLLs beside them
# (Wine would not find libstdc++-6.dll or libwinpthread-1.dll otherwise).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

if(NOT PANOFETCH_MINGW_DEPS AND DEFINED ENV{PANOFETCH_MINGW_DEPS})
  set(PANOFETCH_MINGW_DEPS "$ENV{PANOFETCH_MINGW_DEPS}")
endif()
set(PANOFETCH_MINGW_DEPS "${PANOFETCH_MINGW_DEPS}" CACHE PATH
    "Prefix of the static MinGW libraries from scripts/windows-deps.sh")
# try_compile() projects read this file again; they get the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PANOFETCH_MINGW_DEPS)

# Libraries and headers come from that prefix and the MinGW tree only;
# programs run on the build host.
set(CMAKE_FIND_ROOT_PATH /usr/${PANOFETCH_MINGW_TRIPLE})
if(PANOFETCH_MINGW_DEPS)
  if(NOT IS_DIRECTORY "${PANOFETCH_MINGW_DEPS}/lib")
    message(FATAL_ERROR "PANOFETCH_MINGW_DEPS=${PANOFETCH_MINGW_DEPS} has no lib folder")
  endif()
  list(PREPEND CMAKE_FIND_ROOT_PATH "${PANOFETCH_MINGW_DEPS}")
endif()
# A build folder that was configured with another prefix forgets what it
# found there; find_package() would go on taking the old prefix's libraries
# (CURL_DIR, JPEG_LIBRARY_RELEASE, ...) whatever the new prefix holds.
if(PANOFETCH_MINGW_DEPS_SEEN AND NOT PANOFETCH_MINGW_DEPS_SEEN STREQUAL PANOFETCH_MINGW_DEPS)
  get_cmake_property(cached CACHE_VARIABLES)
  foreach(variable IN LISTS cached)
    string(FIND "${${variable}}" "${PANOFETCH_MINGW_DEPS_SEEN}/" at)
    if(at EQUAL 0 AND NOT variable MATCHES "^PANOFETCH_")
      unset(${variable} CACHE)
    endif()
  endforeach()
endif()
set(PANOFETCH_MINGW_DEPS_SEEN "${PANOFETCH_MINGW_DEPS}" CACHE INTERNAL
    "The prefix whose libraries the cached find results name")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Everything is linked statically: FindZLIB is to take libz.a, never the
# import library of zlib1.dll that Debian's MinGW zlib also ships, and
# FindOpenSSL (which libcurl's package calls) libssl.a and libcrypto.a, with
# the Windows libraries that they need.
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS ON)

find_program(PANOFETCH_WINE NAMES wine wine64)
if(PANOFETCH_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PANOFETCH_WINE})
endif()
