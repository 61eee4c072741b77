ostrel_test(tray_tests
  SOURCES tray_update_stub.cpp tray_menu_test.cpp tray_quit_test.cpp
          window_state_test.cpp window_state_start_test.cpp
  LIBS ostrel_tray_base ostrel_platform_fake)
