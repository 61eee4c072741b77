target_sources(ostrel_tray_base PRIVATE
  facilities.cpp
  tray.cpp
  tray_presence.cpp
  tray_quit.cpp
  window_state.cpp
  window_state_opacity.cpp
  window_state_start.cpp
  zoom.cpp)
