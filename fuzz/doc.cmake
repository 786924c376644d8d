qm_fuzz(doc_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/doc_records.cpp DEPS qm_doc)
qm_fuzz(doc_json SOURCES ${CMAKE_CURRENT_LIST_DIR}/doc_json.cpp DEPS qm_doc)
