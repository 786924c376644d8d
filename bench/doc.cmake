qm_bench(doc SOURCES ${CMAKE_CURRENT_LIST_DIR}/doc_bench.cpp DEPS qm_doc)
