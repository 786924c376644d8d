# The HTTP client's libcurl lives in a plug-in library opened at the first
# request (plugins/http_engine.cpp), so that curl and what it pulls in are not
# loaded before the first frame.
qm_plugin(quillmesh-http SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugins/http_engine.cpp LIBS CURL::libcurl)
add_dependencies(qm_platform quillmesh-http)
set(QM_BACKEND_URL "" CACHE STRING "Base URL of the hosted backend (empty: none)")
set(QM_BACKEND_KEY "" CACHE STRING "Publishable key of the hosted backend (empty: none)")
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/backend.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  QM_BACKEND_URL="${QM_BACKEND_URL}" QM_BACKEND_KEY="${QM_BACKEND_KEY}")
