# The Windows identity of a program: a version resource (Explorer's
# Properties > Details) and an application manifest, both from
# packaging/windows/. One resource script serves every program; each gets its
# own copy with its name and description. The version is the project's, the
# copyright line LICENSE's, so neither is written down twice.
#
#   panofetch_windows_identity(<target> DESCRIPTION <text>)
#
# Does nothing where the programs are not Windows programs. MinGW builds the
# resource with windres, MSVC with rc.
if(WIN32)
  enable_language(RC)
endif()
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE PANOFETCH_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT PANOFETCH_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no line that starts with \"Copyright \"")
endif()

function(panofetch_windows_identity target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  set(PANOFETCH_RC_NAME ${target})
  set(PANOFETCH_RC_DESCRIPTION "${ARG_DESCRIPTION}")
  set(PANOFETCH_RC_MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows/app.manifest)
  # FILEVERSION takes four numbers; a part that the version lacks is 0.
  set(words ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
            ${PROJECT_VERSION_TWEAK} 0 0 0)
  list(SUBLIST words 0 4 words)
  list(JOIN words "," PANOFETCH_RC_VERSION_WORDS)

  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
  # The script includes the manifest: a changed manifest builds it again.
  set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS ${PANOFETCH_RC_MANIFEST})
  if(MSVC)
    # The manifest is the script's; the linker is to make none of its own.
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()
endfunction()
