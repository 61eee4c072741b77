# Third-party libraries. Linux takes them from Debian's packages; the Windows
# cross build points at the mingw packages and the restored NuGet folder.
find_package(nlohmann_json 3.10 QUIET)
if(NOT nlohmann_json_FOUND)
  # Cross builds reach the header-only library through a folder of its own.
  find_path(OSTREL_NLOHMANN_INCLUDE nlohmann/json.hpp
            PATHS "${CMAKE_BINARY_DIR}/nlohmann-include" /usr/share/ostrel/nlohmann-include
            NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  add_library(nlohmann_json INTERFACE)
  target_include_directories(nlohmann_json SYSTEM INTERFACE "${OSTREL_NLOHMANN_INCLUDE}")
  add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
endif()

find_package(ZLIB REQUIRED)

if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  find_package(CURL REQUIRED)
endif()
