# The install tree as a ready-to-run ZIP: `cpack` in the build folder (or the
# "package" target) gives panofetch-<version>-<system>.zip holding one folder
# with the program, module/ (converter scripts and converter), an empty
# output/, README.txt (with the version filled in) and LICENSE.txt.
# scripts/package-windows.sh makes the Windows ZIP from the same tree.
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt ${PROJECT_BINARY_DIR}/README.txt @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME panofetch)
set(CPACK_PACKAGE_VENDOR panofetch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME "panofetch-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
