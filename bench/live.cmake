# The inspector's live boxes: the outline of a 4 MB source file (a scan, and
# the per-frame check of an unchanged text), and the git watcher on a
# repository of 50 000 tracked files with 200 changes (the refresh on its
# thread, and what the frame pays to take the result).
if(TARGET qm_ui_live_core)
  qm_bench(live SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_bench.cpp DEPS qm_ui_live_core)
endif()
