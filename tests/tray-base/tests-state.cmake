ostrel_test(settings_tests
  SOURCES settings_file_test.cpp settings_json_test.cpp settings_state_test.cpp settings_crash_test.cpp
  LIBS ostrel_tray_base ostrel_platform_fake)
