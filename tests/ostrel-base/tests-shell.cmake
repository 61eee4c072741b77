# Setup, navigation, region, downloads and session tests over the fake backend.
ostrel_test(shell_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/downloads_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mail_features_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/navigation_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/region_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/setup_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/url_test.cpp
  LIBS ostrel_base ostrel_platform_fake)
