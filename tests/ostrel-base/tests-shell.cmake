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
  LIBS ostrel_base ostrel_platform_fake ostrel_app_settings)

add_executable(shortcuts_tests ${CMAKE_CURRENT_LIST_DIR}/shortcuts_test.cpp)
target_link_libraries(shortcuts_tests PRIVATE ostrel_base ostrel_platform_fake GTest::gtest GTest::gtest_main)
target_include_directories(shortcuts_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}" "${PROJECT_SOURCE_DIR}/tests")
ostrel_register_tests(shortcuts_tests unit)
