target_sources(ostrel_base PRIVATE cookie_rules.cpp cookie_text.cpp cookie_file.cpp)
