# Windows resources of the executable: icon, version information, manifest.
# Included by src/app/CMakeLists.txt on Windows.
if(NOT WIN32 OR NOT TARGET ostrel-mail)
  return()
endif()

# FILEVERSION wants four numbers; a pre-release or build suffix is dropped.
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" _ostrel_ver "${OSTREL_VERSION}")
set(OSTREL_RC_VERSION "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
set(_ostrel_version3 "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
set(OSTREL_RC_COMPANY "${OSTREL_PRODUCT_NAME}")
set(OSTREL_APP_ICO "${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.ico")
set(OSTREL_APP_MANIFEST "${CMAKE_CURRENT_SOURCE_DIR}/win32/app.manifest")
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/win32/app.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/app.rc" @ONLY)
target_sources(ostrel-mail PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/app.rc")
set_property(SOURCE "${CMAKE_CURRENT_BINARY_DIR}/app.rc" APPEND PROPERTY OBJECT_DEPENDS
             "${OSTREL_APP_ICO}" "${OSTREL_APP_MANIFEST}")

# Small and self-contained: no debug symbols, only system DLLs besides ours.
target_link_options(ostrel-mail PRIVATE -s)
ostrel_copy_runtime_dlls(ostrel-mail)

# The per-user NSIS installer the updater expects (cmake --build --preset
# windows --target ostrel-mail-installer).
include("${PROJECT_SOURCE_DIR}/cmake/OstrelInstaller.cmake")
if(OSTREL_MAKENSIS)
  ostrel_add_installer(ostrel-mail-installer PROGRAM ostrel-mail VERSION "${_ostrel_version3}"
                       OUTPUT "${CMAKE_BINARY_DIR}/ostrel-mail-${OSTREL_VERSION}-setup.exe")
endif()
