# The install tree as a ready-to-run ZIP: `cpack` in the build folder (or the
# "package" target) gives panofetch-<version>-<system>.zip holding one folder
# with the program, module/ (converter scripts and converter), an empty
# output/ and README.txt.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME panofetch)
set(CPACK_PACKAGE_VENDOR panofetch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Saves the panoramas of a panorama web service to disk")
set(CPACK_PACKAGE_FILE_NAME "panofetch-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
