# Growth with the size of the canvas: the document's diff and snapshot apply
# at 1k / 10k / 100k cards (bench_doc_scale), the application's frame and
# start-up at the same sizes (bench_app_scale). Each prints the growth factor
# of every tenfold step and its targets at the end.
qm_bench(doc_scale SOURCES ${CMAKE_CURRENT_LIST_DIR}/doc_scale_bench.cpp DEPS qm_doc)
if(TARGET qm_ui)
  qm_bench(app_scale SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_scale_bench.cpp DEPS qm_ui)
endif()
