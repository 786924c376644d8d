# Sharing: the per-frame network sync with nothing new on a large page.
if(TARGET qm_ui)
  qm_bench(share_sync SOURCES ${CMAKE_CURRENT_LIST_DIR}/share_sync.cpp DEPS qm_ui)
endif()
