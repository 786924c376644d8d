# The web address of the project's public source repository; the Updates tab
# links to its "/releases" page. Empty: the build names none, and the tab says so.
set(QM_REPOSITORY_URL "" CACHE STRING "Web address of the public source repository (empty: none)")
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/tab.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  QM_REPOSITORY_URL="${QM_REPOSITORY_URL}")
