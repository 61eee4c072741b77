target_sources(ostrel_base PRIVATE run.cpp)
target_link_libraries(ostrel_base PUBLIC ostrel_app_settings)
