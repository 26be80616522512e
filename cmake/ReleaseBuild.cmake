# A build for release (the windows-package preset): the same sources make the
# same programs, byte for byte, whatever folder they are built in, and the
# linker records what it took from where.
#
# - The source, build and library folders are mapped to fixed names in all
#   that the compiler writes (__FILE__, debug information).
# - MinGW: no link time in the PE header, and a link map beside each program
#   (<program>.exe.map), from which scripts/lib/notices.py learns which
#   libraries went into it.
option(PANOFETCH_RELEASE_BUILD "Reproducible programs, with link maps" OFF)
if(NOT PANOFETCH_RELEASE_BUILD)
  return()
endif()

set(prefix_maps "${PROJECT_SOURCE_DIR}=." "${PROJECT_BINARY_DIR}=build")
if(PANOFETCH_MINGW_DEPS)
  list(APPEND prefix_maps "${PANOFETCH_MINGW_DEPS}=deps")
endif()
foreach(map IN LISTS prefix_maps)
  # C and C++ only: the resource compiler takes no such option.
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${map}>")
endforeach()

if(MINGW)
  add_link_options(-Wl,--no-insert-timestamp -Wl,-Map=%.map)
endif()
