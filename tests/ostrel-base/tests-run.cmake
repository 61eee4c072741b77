ostrel_test(run_tests
  SOURCES run_update_stub.cpp run_test.cpp
  LIBS ostrel_base ostrel_platform_fake ostrel_app_settings)
