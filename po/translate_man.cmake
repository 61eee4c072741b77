# Script mode: writes OUT, the manual page MAN with its NAME line and its first
# DESCRIPTION paragraph in LANG, taken from the translated METAINFO (its summary
# and first paragraph are the same texts). What has no translation stays English.
#   cmake -DMAN=... -DMETAINFO=... -DLANG=de -DOUT=... -P translate_man.cmake
file(READ "${MAN}" page)
file(READ "${METAINFO}" metainfo)

function(translated element out_var)
  set(${out_var} "" PARENT_SCOPE)
  if(metainfo MATCHES "<${element} xml:lang=\"${LANG}\">([^<]*)</${element}>")
    set(text "${CMAKE_MATCH_1}")
    foreach(pair "&lt;;<" "&gt;;>" "&quot;;\"" "&apos;;'" "&amp;;&")
      list(GET pair 0 entity)
      list(GET pair 1 char)
      string(REPLACE "${entity}" "${char}" text "${text}")
    endforeach()
    # As roff wants it: backslashes and hyphens escaped, no line starting with a control character.
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    if(text MATCHES "^[.']")
      set(text "\\&${text}")
    endif()
    set(${out_var} "${text}" PARENT_SCOPE)
  endif()
endfunction()

translated(summary summary)
translated(p about)
if(summary STREQUAL "")
  message(FATAL_ERROR "no ${LANG} summary in ${METAINFO}")
endif()
# The line after a section heading, replaced; plain string operations, so that
# nothing in the translation is read as a pattern.
function(replace_line_after heading line out_var)
  string(FIND "${page}" "\n${heading}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no ${heading} in ${MAN}")
  endif()
  string(LENGTH "\n${heading}\n" heading_length)
  math(EXPR start "${at} + ${heading_length}")
  string(SUBSTRING "${page}" 0 ${start} before)
  string(SUBSTRING "${page}" ${start} -1 rest)
  string(FIND "${rest}" "\n" end)
  string(SUBSTRING "${rest}" ${end} -1 after)
  set(${out_var} "${before}${line}${after}" PARENT_SCOPE)
endfunction()

replace_line_after(".SH NAME" "ostrel-mail \\- ${summary}" page)
if(NOT about STREQUAL "")
  replace_line_after(".SH DESCRIPTION" "${about}" page)
endif()
file(WRITE "${OUT}" "${page}")
