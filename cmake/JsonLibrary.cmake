# nlohmann/json, for the scene page reader and for tests that write scene
# pages. Included at the top, so that the target is seen everywhere.
if(CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3 QUIET)
endif()
if(CMAKE_CROSSCOMPILING AND NOT nlohmann_json_FOUND)
  # The JSON library is header-only, so a cross-build can use the build host's
  # copy; it is copied to a folder of its own so that no other host header
  # comes into the include path.
  find_path(PANOFETCH_HOST_JSON_INCLUDE nlohmann/json.hpp NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(COPY ${PANOFETCH_HOST_JSON_INCLUDE}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/host-json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
                             ${CMAKE_BINARY_DIR}/host-json)
else()
  find_package(nlohmann_json 3 REQUIRED)
endif()
