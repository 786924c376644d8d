target_link_libraries(qm_platform PRIVATE CURL::libcurl)
set(QM_BACKEND_URL "" CACHE STRING "Base URL of the hosted backend (empty: none)")
set(QM_BACKEND_KEY "" CACHE STRING "Publishable key of the hosted backend (empty: none)")
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/backend.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  QM_BACKEND_URL="${QM_BACKEND_URL}" QM_BACKEND_KEY="${QM_BACKEND_KEY}")
