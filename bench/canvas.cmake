# The canvas: frame-building CPU time of the canvas with many cards (toolkit
# headless, no GL) and the end-of-frame undo compare of an unchanged page.
if(TARGET qm_ui_canvas_core)
  qm_bench(canvas_undo SOURCES ${CMAKE_CURRENT_LIST_DIR}/canvas_undo_bench.cpp DEPS qm_ui_canvas_core)
endif()
if(TARGET qm_ui)
  qm_bench(canvas_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/canvas_frame_bench.cpp DEPS qm_ui)
endif()
