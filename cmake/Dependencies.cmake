# Third-party libraries. Linux takes them from Debian's packages; the Windows
# cross build points at the mingw packages and the restored NuGet folder.
if(WIN32)
  # Filled by scripts/restore-windows-deps.sh.
  set(OSTREL_WINDOWS_DEPS "${PROJECT_SOURCE_DIR}/build/windows-deps" CACHE PATH
      "Restored NuGet packages and header folders of the Windows build")
  if(NOT EXISTS "${OSTREL_WINDOWS_DEPS}/restored.stamp")
    message(FATAL_ERROR "Windows dependencies missing: run scripts/restore-windows-deps.sh")
  endif()
  set(OSTREL_NLOHMANN_INCLUDE "${OSTREL_WINDOWS_DEPS}/nlohmann-include" CACHE PATH "")
  # Only the static zlib, so that the program needs no zlib DLL.
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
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

if(WIN32)
  # libsodium: the NuGet package's win-x64 DLL with Debian's headers. The same
  # target name as on Linux, so the code using it links the same way.
  file(GLOB _ostrel_sodium_dll "${OSTREL_WINDOWS_DEPS}/packages/libsodium/*/runtimes/win-x64/native/libsodium.dll")
  list(GET _ostrel_sodium_dll 0 OSTREL_SODIUM_DLL)
  set(OSTREL_SODIUM_DLL "${OSTREL_SODIUM_DLL}" CACHE INTERNAL "")
  add_library(PkgConfig::SODIUM SHARED IMPORTED GLOBAL)
  # GNU ld links against a DLL directly; no import library is needed.
  set_target_properties(PkgConfig::SODIUM PROPERTIES
    IMPORTED_LOCATION "${OSTREL_SODIUM_DLL}"
    IMPORTED_IMPLIB "${OSTREL_SODIUM_DLL}"
    INTERFACE_INCLUDE_DIRECTORIES "${OSTREL_WINDOWS_DEPS}/sodium-include")
  set(OSTREL_SODIUM_TARGET PkgConfig::SODIUM)

  # WebView2 SDK headers; the loader DLL is loaded at run time. The version
  # deps.csproj names: an earlier restore may have left another beside it.
  set(_ostrel_deps_project "${PROJECT_SOURCE_DIR}/cmake/windows-deps/deps.csproj")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_ostrel_deps_project}")
  file(READ "${_ostrel_deps_project}" _ostrel_deps)
  if(NOT _ostrel_deps MATCHES "\"Microsoft\\.Web\\.WebView2\" Version=\"\\[([0-9.]+)\\]\"")
    message(FATAL_ERROR "${_ostrel_deps_project} names no version of Microsoft.Web.WebView2")
  endif()
  set(OSTREL_WEBVIEW2_NATIVE
      "${OSTREL_WINDOWS_DEPS}/packages/microsoft.web.webview2/${CMAKE_MATCH_1}/build/native" CACHE INTERNAL "")
  if(NOT EXISTS "${OSTREL_WEBVIEW2_NATIVE}/include/WebView2.h")
    message(FATAL_ERROR "WebView2 SDK ${CMAKE_MATCH_1} missing: run scripts/restore-windows-deps.sh")
  endif()
  add_library(ostrel_webview2_sdk INTERFACE)
  target_include_directories(ostrel_webview2_sdk SYSTEM INTERFACE "${OSTREL_WEBVIEW2_NATIVE}/include")
  set(OSTREL_WEBVIEW2_LOADER_DLL "${OSTREL_WEBVIEW2_NATIVE}/x64/WebView2Loader.dll" CACHE INTERNAL "")

  # GoogleTest built from Debian's sources with the cross compiler, announced
  # through a config file so that find_package(GTest) finds these targets.
  if(OSTREL_BUILD_TESTS)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
    file(WRITE "${CMAKE_BINARY_DIR}/gtest-config/GTestConfig.cmake"
         "foreach(t gtest gtest_main gmock gmock_main)\n"
         "  if(NOT TARGET GTest::\${t})\n    add_library(GTest::\${t} ALIAS \${t})\n  endif()\n"
         "endforeach()\n")
    set(GTest_DIR "${CMAKE_BINARY_DIR}/gtest-config" CACHE PATH "" FORCE)
  endif()
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  find_package(CURL REQUIRED)
endif()
