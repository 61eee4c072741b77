target_sources(ostrel_tray_base PRIVATE settings_json.cpp settings_file.cpp state_init.cpp)
