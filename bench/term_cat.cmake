# End to end: `cat` of 25 MB in a terminal card of the real window under
# Xvfb until the last line shows, against other terminals under the same X
# server (installed by bench/term_cat_setup).
if(TARGET qm_gui_harness AND TARGET quillmesh)
  add_executable(bench_term_cat ${CMAKE_CURRENT_LIST_DIR}/term_cat.cpp)
  target_link_libraries(bench_term_cat PRIVATE qm_gui_harness)
  qm_warnings(bench_term_cat)
  add_dependencies(bench_term_cat quillmesh)
endif()
