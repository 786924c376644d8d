# The workspace panels: frame-building CPU with a large canvas and a large
# folder in the sidebar, and the palette's rescoring per keystroke.
if(TARGET qm_ui)
  qm_bench(ui_chrome SOURCES ${CMAKE_CURRENT_LIST_DIR}/chrome_bench.cpp DEPS qm_ui)
endif()
