# Syntax colouring of file cards through KSyntaxHighlighting (Qt stays inside
# syntax.cpp). Also built on its own for the tests.
find_package(KF5SyntaxHighlighting REQUIRED)
target_link_libraries(qm_ui PRIVATE KF5::SyntaxHighlighting)
add_library(qm_ui_syntax STATIC ${CMAKE_CURRENT_LIST_DIR}/syntax.cpp)
target_include_directories(qm_ui_syntax PUBLIC ${QM_SRC_DIR})
target_link_libraries(qm_ui_syntax PUBLIC qm_base PRIVATE KF5::SyntaxHighlighting)
qm_warnings(qm_ui_syntax)
