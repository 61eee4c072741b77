ostrel_test(cookie_tests
  SOURCES cookie_rules_test.cpp cookie_file_test.cpp cookie_crash_test.cpp
  LIBS ostrel_base ostrel_platform_fake)
