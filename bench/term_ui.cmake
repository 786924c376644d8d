# Terminal cards: frame-building CPU time with eight cards each showing a
# full 120 x 40 screen (toolkit headless, no GL).
if(TARGET qm_ui AND TARGET qm_term)
  qm_bench(term_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/term_ui_bench.cpp DEPS qm_ui)
endif()
