# Build configuration: the only place where the service's hosts, the update
# addresses and the update key are set. Everything ends up in one generated
# header, build_config.h; no other file reads these variables.
set(OSTREL_PRODUCT_NAME "Ostrel Mail" CACHE STRING "Product name")
set(OSTREL_VERSION "2.0.7" CACHE STRING "Semantic version of the build")
set(OSTREL_RELEASE_DATE "2026-12-14" CACHE STRING "Release date of OSTREL_VERSION (YYYY-MM-DD)")
set(OSTREL_PACKAGE_MAINTAINER "Ostrel Mail developers <packages@ostrel-mail.example>" CACHE STRING
    "Maintainer of the Linux package: name <address>")
set(OSTREL_APP_IDENTIFIER "com.examplepublisher.ostrelmail.app" CACHE STRING
    "Reverse-domain application identifier (names the data folder)")
set(OSTREL_SERVICE_DOMAIN "mail.example" CACHE STRING "Service root domain (global)")
set(OSTREL_SIGNIN_DOMAIN "signin.example" CACHE STRING "Sign-in provider root domain (global)")
set(OSTREL_SERVICE_CN_DOMAIN "mail-cn.example" CACHE STRING "Service root domain (China region)")
set(OSTREL_SIGNIN_CN_DOMAIN "signin-cn.example" CACHE STRING "Sign-in provider root domain (China region)")
set(OSTREL_AUTH_COOKIE_NAMES "X-SERVICE-WEBAUTH-TOKEN;X-SERVICE-DS-WEB-SESSION-TOKEN" CACHE STRING
    "The service's two auth cookie names, ';'-separated: web-auth token, then web-session token")
set(OSTREL_SIGNIN_HOST_LABELS "login;id;account" CACHE STRING
    "Three host labels of the sign-in pages, ';'-separated, used on both sign-in domains")
set(OSTREL_UPDATE_ENDPOINTS "https://updates.example/ostrel-mail/latest.json" CACHE STRING
    "Release manifest addresses, ';'-separated")
set(OSTREL_UPDATE_PUBKEY "" CACHE STRING
    "Base64 minisign public key file (empty: the key in cmake/update-key.pub)")
set(OSTREL_UPDATE_INSTALL_MODE "passive" CACHE STRING "Windows installer mode")
option(OSTREL_SELF_UPDATER
       "The program looks for, downloads and installs its own releases; off for distribution packages, \
which are updated by the distribution" ON)
set(OSTREL_WEBVIEW2_RUNTIME_URL "https://webview2-runtime.example/download" CACHE STRING
    "Where the Windows build tells a user without the web view runtime to get it")
set(OSTREL_COMPOSE_URL_TEMPLATE "https://www.{service}/mail/?compose={mailto}" CACHE STRING
    "Compose address for a mailto: link; {service}: the service domain, {mailto}: the link, percent-encoded")
set(OSTREL_UNREAD_TITLE_PATTERN "\\(([0-9][0-9,]*)\\)" CACHE STRING
    "ECMAScript pattern over the page title; its first group is the unread count")
set(OSTREL_HOMEPAGE "https://ostrel-mail.example/" CACHE STRING
    "The project's home page, named by the package and its AppStream metainfo; the metainfo's screenshot \
is src/app/linux/screenshot.png published there as screenshots/inbox.png")
set(OSTREL_PROJECT_LICENSE "LicenseRef-proprietary" CACHE STRING
    "The program's licence as an SPDX expression, for the AppStream metainfo")
set(OSTREL_TEST_TRUST_CERT "" CACHE FILEPATH
    "Test builds only: PEM certificate trusted in addition to the system's")

if(OSTREL_UPDATE_PUBKEY STREQUAL "")
  file(READ "${CMAKE_CURRENT_LIST_DIR}/update-key.pub" _ostrel_pub)
  string(REGEX REPLACE "\n$" "" _ostrel_pub "${_ostrel_pub}")
  # The public key setting is the base64 text of the whole minisign key file.
  string(APPEND _ostrel_pub "\n")
  file(WRITE "${CMAKE_BINARY_DIR}/update-key.pub.txt" "${_ostrel_pub}")
  find_program(OSTREL_BASE64 base64 REQUIRED)
  execute_process(COMMAND ${OSTREL_BASE64} -w0 "${CMAKE_BINARY_DIR}/update-key.pub.txt"
                  OUTPUT_VARIABLE _ostrel_pub_b64 OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  set(OSTREL_UPDATE_PUBKEY_EFFECTIVE "${_ostrel_pub_b64}")
else()
  set(OSTREL_UPDATE_PUBKEY_EFFECTIVE "${OSTREL_UPDATE_PUBKEY}")
endif()

string(LENGTH "${OSTREL_APP_IDENTIFIER}" _ostrel_id_len)
if(NOT _ostrel_id_len EQUAL 35)
  message(WARNING "OSTREL_APP_IDENTIFIER is ${_ostrel_id_len} characters; releases use 35")
endif()

list(LENGTH OSTREL_SIGNIN_HOST_LABELS _ostrel_label_count)
if(NOT _ostrel_label_count EQUAL 3)
  message(FATAL_ERROR "OSTREL_SIGNIN_HOST_LABELS needs exactly three labels")
endif()

# A cookie name is an HTTP token (RFC 6265, section 4.1.1).
list(LENGTH OSTREL_AUTH_COOKIE_NAMES _ostrel_auth_count)
if(NOT _ostrel_auth_count EQUAL 2)
  message(FATAL_ERROR "OSTREL_AUTH_COOKIE_NAMES needs exactly two cookie names, got ${_ostrel_auth_count}")
endif()
foreach(_ostrel_auth_name IN LISTS OSTREL_AUTH_COOKIE_NAMES)
  if(NOT _ostrel_auth_name MATCHES "^[-A-Za-z0-9!#$%&'*+.^_`|~]+$")
    message(FATAL_ERROR "OSTREL_AUTH_COOKIE_NAMES: \"${_ostrel_auth_name}\" is not a valid cookie name")
  endif()
endforeach()
list(GET OSTREL_AUTH_COOKIE_NAMES 0 OSTREL_AUTH_COOKIE_WEBAUTH)
list(GET OSTREL_AUTH_COOKIE_NAMES 1 OSTREL_AUTH_COOKIE_SESSION)

# Hosts under names reserved for examples and tests (RFC 2606, RFC 6761):
# such a build reaches no real service, and says so in its package and log.
set(OSTREL_PLACEHOLDER_HOSTS "")
set(_ostrel_hosts ${OSTREL_SERVICE_DOMAIN} ${OSTREL_SIGNIN_DOMAIN} ${OSTREL_SERVICE_CN_DOMAIN}
    ${OSTREL_SIGNIN_CN_DOMAIN})
foreach(_ostrel_endpoint IN LISTS OSTREL_UPDATE_ENDPOINTS)
  if(_ostrel_endpoint MATCHES "^[A-Za-z][A-Za-z0-9+.-]*://([^/:?#]+)")
    list(APPEND _ostrel_hosts "${CMAKE_MATCH_1}")
  endif()
endforeach()
foreach(_ostrel_host IN LISTS _ostrel_hosts)
  string(TOLOWER "${_ostrel_host}" _ostrel_host_lower)
  if(_ostrel_host_lower MATCHES
     "(^|\\.)(example|invalid|test|localhost|example\\.com|example\\.net|example\\.org)\\.?$")
    list(APPEND OSTREL_PLACEHOLDER_HOSTS "${_ostrel_host}")
  endif()
endforeach()
list(REMOVE_DUPLICATES OSTREL_PLACEHOLDER_HOSTS)
string(REPLACE ";" ", " OSTREL_PLACEHOLDER_HOSTS_TEXT "${OSTREL_PLACEHOLDER_HOSTS}")

if(NOT OSTREL_COMPOSE_URL_TEMPLATE MATCHES "^https://[^ \"\\\\]*\\{mailto\\}[^ \"\\\\]*$")
  message(FATAL_ERROR "OSTREL_COMPOSE_URL_TEMPLATE must be an https address holding {mailto}")
endif()
if(OSTREL_UNREAD_TITLE_PATTERN MATCHES "\\)ostrel\"")
  message(FATAL_ERROR "OSTREL_UNREAD_TITLE_PATTERN cannot hold the text )ostrel\"")
endif()

if(NOT OSTREL_HOMEPAGE MATCHES "^https://[^/]+")
  message(FATAL_ERROR "OSTREL_HOMEPAGE must be an https address")
endif()
string(REGEX REPLACE "/+$" "" _ostrel_home "${OSTREL_HOMEPAGE}")
set(OSTREL_SCREENSHOT_URL "${_ostrel_home}/screenshots/inbox.png")

if(OSTREL_SELF_UPDATER)
  set(OSTREL_SELF_UPDATER_CXX true)
else()
  set(OSTREL_SELF_UPDATER_CXX false)
endif()

configure_file("${CMAKE_CURRENT_LIST_DIR}/build_config.h.in"
               "${CMAKE_BINARY_DIR}/generated/ostrel/build_config.h" @ONLY)
add_library(ostrel_build_config INTERFACE)
target_include_directories(ostrel_build_config INTERFACE "${CMAKE_BINARY_DIR}/generated")
