# ostrel_add_installer(<target> PROGRAM <program target> OUTPUT <setup.exe> VERSION <x.y.z>)
# Builds the per-user NSIS installer around <program target> and the DLLs
# beside it. The tests build a second one around a stand-in program.
find_program(OSTREL_MAKENSIS makensis)

function(ostrel_add_installer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROGRAM;OUTPUT;VERSION" "")
  set(_nsi "${PROJECT_SOURCE_DIR}/installer/ostrel-mail.nsi")
  add_custom_command(OUTPUT "${arg_OUTPUT}"
    COMMAND ${OSTREL_MAKENSIS} -V2 -WX "-DPRODUCT=${OSTREL_PRODUCT_NAME}" "-DPUBLISHER=${OSTREL_PRODUCT_NAME}"
            "-DVERSION=${arg_VERSION}" "-DIDENTIFIER=${OSTREL_APP_IDENTIFIER}"
            "-DRUNTIME_URL=${OSTREL_WEBVIEW2_RUNTIME_URL}"
            "-DBINDIR=$<TARGET_FILE_DIR:${arg_PROGRAM}>" "-DICON=${PROJECT_SOURCE_DIR}/src/app/icons/icon.ico"
            "-DOUTFILE=${arg_OUTPUT}" "${_nsi}"
    DEPENDS ${arg_PROGRAM} "${_nsi}" "${PROJECT_SOURCE_DIR}/installer/languages.nsh"
            "${PROJECT_SOURCE_DIR}/installer/app_id.nsh"
    COMMENT "Building the Windows installer ${arg_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} DEPENDS "${arg_OUTPUT}")
  set_target_properties(${target} PROPERTIES OSTREL_INSTALLER_FILE "${arg_OUTPUT}"
                                             OSTREL_INSTALLER_VERSION "${arg_VERSION}")
endfunction()
