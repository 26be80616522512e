# Cross-build for 64-bit Windows with Debian's MinGW-w64, the "posix"
# threading variant (the "win32" one has no std::thread or std::mutex).
# Tests run through Wine. Debian ships no MinGW libcurl or libjpeg, so the
# network and JPEG modules and the program itself are left out; the platform
# layer's Win32 code and the pure parts are built and tested.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PANOFETCH_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PANOFETCH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PANOFETCH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PANOFETCH_MINGW_TRIPLE}-windres)

# Everything linked in, so that the programs need no MinGW DLLs beside them
# (Wine would not find libstdc++-6.dll or libwinpthread-1.dll otherwise).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Libraries and headers come from the MinGW tree only; programs run on the
# build host.
set(CMAKE_FIND_ROOT_PATH /usr/${PANOFETCH_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PANOFETCH_WINE NAMES wine wine64)
if(PANOFETCH_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PANOFETCH_WINE})
endif()
