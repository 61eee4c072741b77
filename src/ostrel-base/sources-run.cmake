target_sources(ostrel_base PRIVATE run.cpp)
