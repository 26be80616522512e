# GoogleTest: Debian's package, or, where there is none for the target (the
# MinGW cross-build), built from its sources in PANOFETCH_GOOGLETEST_SOURCE_DIR.
if(PANOFETCH_GOOGLETEST_SOURCE_DIR)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${PANOFETCH_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest
                   EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
