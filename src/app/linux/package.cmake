# The Debian package of the Linux build: the program, its desktop entry,
# icons, AppStream metainfo, manual page and the files Debian asks of every
# package. `cmake --build <dir> --target package` writes
# ostrel-mail_<version>_<arch>.deb into the build folder.
find_program(OSTREL_CONVERT convert)
find_program(OSTREL_GZIP gzip)
if(NOT OSTREL_CONVERT OR NOT OSTREL_GZIP)
  message(STATUS "No Debian package target: ImageMagick's convert or gzip is missing")
  return()
endif()

set(_pkg_src "${CMAKE_CURRENT_SOURCE_DIR}/linux")
set(_pkg_out "${CMAKE_CURRENT_BINARY_DIR}/package")
set(_pkg_id "${OSTREL_APP_IDENTIFIER}")

# Debian wants the description's lines at most 80 columns wide.
function(ostrel_wrap_text text out_var)
  string(REPLACE " " ";" _words "${text}")
  set(_lines "")
  set(_line "")
  foreach(_word IN LISTS _words)
    string(LENGTH "${_line} ${_word}" _width)
    if(_line STREQUAL "")
      set(_line "${_word}")
    elseif(_width GREATER 72)
      string(APPEND _lines "${_line}\n")
      set(_line "${_word}")
    else()
      string(APPEND _line " ${_word}")
    endif()
  endforeach()
  set(${out_var} "${_lines}${_line}" PARENT_SCOPE)
endfunction()

set(_pkg_about "${OSTREL_PACKAGE_ABOUT}")
set(OSTREL_METAINFO_UPDATES "")
set(OSTREL_MAN_UPDATES "")
if(OSTREL_SELF_UPDATER)
  string(APPEND _pkg_about " ${OSTREL_PACKAGE_UPDATES}")
  set(OSTREL_METAINFO_UPDATES "\n    <p>${OSTREL_PACKAGE_UPDATES}</p>")
  set(OSTREL_MAN_UPDATES ".PP\n${OSTREL_PACKAGE_UPDATES}\n")
endif()
ostrel_wrap_text("${_pkg_about}" _pkg_about_wrapped)
set(_pkg_description "${OSTREL_PACKAGE_SUMMARY}\n${_pkg_about_wrapped}")
set(OSTREL_METAINFO_PLACEHOLDER "")
if(OSTREL_PLACEHOLDER_HOSTS)
  set(_pkg_placeholder "This build was configured with placeholder hosts (${OSTREL_PLACEHOLDER_HOSTS_TEXT}): \
it reaches no real mail service.")
  ostrel_wrap_text("${_pkg_placeholder}" _pkg_placeholder_wrapped)
  string(APPEND _pkg_description "\n\n${_pkg_placeholder_wrapped}")
  set(OSTREL_METAINFO_PLACEHOLDER "\n    <p>${_pkg_placeholder}</p>")
endif()
string(SUBSTRING "${OSTREL_RELEASE_DATE}" 0 4 OSTREL_RELEASE_YEAR)
string(REPLACE "-" "\\-" OSTREL_PACKAGE_SUMMARY_ROFF "${OSTREL_PACKAGE_SUMMARY}")
string(REPLACE "-" "\\-" OSTREL_PACKAGE_ABOUT_ROFF "${OSTREL_PACKAGE_ABOUT}")

# Debian's changelog wants the date in the mail form.
execute_process(COMMAND date -u -R -d "${OSTREL_RELEASE_DATE}"
                OUTPUT_VARIABLE OSTREL_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

configure_file("${_pkg_src}/desktop-entry.desktop.in" "${_pkg_out}/english/${_pkg_id}.desktop" @ONLY)
configure_file("${_pkg_src}/metainfo.xml.in" "${_pkg_out}/english/${_pkg_id}.metainfo.xml" @ONLY)
configure_file("${_pkg_src}/copyright.in" "${_pkg_out}/copyright" @ONLY)
configure_file("${_pkg_src}/changelog.in" "${_pkg_out}/changelog" @ONLY)
configure_file("${_pkg_src}/ostrel-mail.1.in" "${_pkg_out}/ostrel-mail.1" @ONLY)

# Compressed as Debian wants them: best ratio, no name or time inside.
set(_pkg_generated)
foreach(_name changelog ostrel-mail.1)
  add_custom_command(OUTPUT "${_pkg_out}/${_name}.gz"
    COMMAND "${OSTREL_GZIP}" -9nc "${_pkg_out}/${_name}" > "${_pkg_out}/${_name}.gz"
    DEPENDS "${_pkg_out}/${_name}"
    VERBATIM)
  list(APPEND _pkg_generated "${_pkg_out}/${_name}.gz")
endforeach()

# The usual hicolor sizes, drawn from the committed PNGs: the committed ones
# where they exist, the others scaled down from the 256 px image.
set(_pkg_icons "${CMAKE_CURRENT_SOURCE_DIR}/icons")
foreach(_size 16 22 24 32 48 64 128 256)
  set(_icon "${_pkg_out}/icons/${_size}x${_size}/${_pkg_id}.png")
  if(_size EQUAL 32)
    set(_from "${_pkg_icons}/32x32.png")
  elseif(_size EQUAL 128)
    set(_from "${_pkg_icons}/128x128.png")
  else()
    set(_from "${_pkg_icons}/128x128@2x.png")
  endif()
  add_custom_command(OUTPUT "${_icon}"
    COMMAND "${OSTREL_CONVERT}" "${_from}" -resize ${_size}x${_size} -depth 8 -strip
            -define png:exclude-chunks=date,time "PNG32:${_icon}"
    DEPENDS "${_from}"
    VERBATIM)
  list(APPEND _pkg_generated "${_icon}")
  install(FILES "${_icon}" DESTINATION "share/icons/hicolor/${_size}x${_size}/apps")
endforeach()

# The desktop entry and the metainfo with the catalogs' translations, as
# gettext's msgfmt merges them (Name[de]=..., <summary xml:lang="de">).
set(_pkg_catalogs "${OSTREL_PO_DIR}/LINGUAS")
foreach(_lang IN LISTS OSTREL_LANGUAGES)
  list(APPEND _pkg_catalogs "${OSTREL_PO_DIR}/${_lang}.po")
endforeach()
foreach(_kind desktop xml)
  if(_kind STREQUAL "desktop")
    set(_file "${_pkg_id}.desktop")
  else()
    set(_file "${_pkg_id}.metainfo.xml")
  endif()
  add_custom_command(OUTPUT "${_pkg_out}/${_file}"
    COMMAND "${OSTREL_MSGFMT}" --${_kind} "--template=${_pkg_out}/english/${_file}" -d "${OSTREL_PO_DIR}"
            "--output-file=${_pkg_out}/${_file}"
    DEPENDS "${_pkg_out}/english/${_file}" ${_pkg_catalogs}
    COMMENT "Translating ${_file}"
    VERBATIM)
  list(APPEND _pkg_generated "${_pkg_out}/${_file}")
endforeach()

# The manual page of each language: its NAME line and first paragraph
# translated, the rest as in English.
foreach(_lang IN LISTS OSTREL_LANGUAGES)
  set(_man "${_pkg_out}/man/${_lang}/ostrel-mail.1")
  add_custom_command(OUTPUT "${_man}.gz"
    COMMAND ${CMAKE_COMMAND} "-DMAN=${_pkg_out}/ostrel-mail.1" "-DMETAINFO=${_pkg_out}/${_pkg_id}.metainfo.xml"
            -DLANG=${_lang} "-DOUT=${_man}" -P "${OSTREL_PO_DIR}/translate_man.cmake"
    COMMAND "${OSTREL_GZIP}" -9nf "${_man}"
    DEPENDS "${_pkg_out}/ostrel-mail.1" "${_pkg_out}/${_pkg_id}.metainfo.xml" "${OSTREL_PO_DIR}/translate_man.cmake"
    VERBATIM)
  list(APPEND _pkg_generated "${_man}.gz")
  install(FILES "${_man}.gz" DESTINATION "share/man/${_lang}/man1")
endforeach()
add_custom_target(ostrel_package_files ALL DEPENDS ${_pkg_generated})

install(TARGETS ostrel-mail RUNTIME DESTINATION bin)
install(FILES "${_pkg_out}/${_pkg_id}.desktop" DESTINATION share/applications)
install(FILES "${_pkg_out}/${_pkg_id}.metainfo.xml" DESTINATION share/metainfo)
install(FILES "${_pkg_src}/icon.svg" DESTINATION share/icons/hicolor/scalable/apps RENAME "${_pkg_id}.svg")
install(FILES "${_pkg_out}/ostrel-mail.1.gz" DESTINATION share/man/man1)
install(FILES "${_pkg_out}/copyright" "${_pkg_out}/changelog.gz" DESTINATION share/doc/ostrel-mail)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel-mail)
set(CPACK_PACKAGE_VERSION "${OSTREL_VERSION}")
set(CPACK_PACKAGE_VENDOR "${OSTREL_PACKAGE_AUTHOR}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSTREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${_pkg_description}")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${OSTREL_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies as dpkg-shlibdeps reads them from the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is loaded at the first update check (tray-base/updater/curl_library.h),
# so the binary does not name it: the package holding the library this build
# compiled against is named here, at the version of the newest call it makes.
get_target_property(_pkg_curl_file CURL::libcurl LOCATION)
file(REAL_PATH "${_pkg_curl_file}" _pkg_curl_file)
execute_process(COMMAND dpkg-query -S "${_pkg_curl_file}" OUTPUT_VARIABLE _pkg_curl_owner
                ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "^[a-z0-9.+-]+" _pkg_curl_package "${_pkg_curl_owner}")
if(NOT _pkg_curl_package)
  message(FATAL_ERROR "package: no Debian package holds ${_pkg_curl_file}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_pkg_curl_package} (>= 7.87.0)")
# Without a dictionary the web view checks no spelling at all.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-en-us | hunspell-dictionary")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Only what the install rules above put there.
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
include(CPack)
