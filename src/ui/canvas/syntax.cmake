# Syntax colouring of file cards through KSyntaxHighlighting, which pulls Qt:
# a plug-in library (Qt stays inside plugins/syntax_engine.cpp) that the
# program opens at the first colouring, so it is not loaded before the first
# frame. The loader is also built on its own for the tests.
find_package(KF5SyntaxHighlighting REQUIRED)
qm_plugin(quillmesh-syntax SOURCES ${QM_SRC_DIR}/ui/plugins/syntax_engine.cpp LIBS KF5::SyntaxHighlighting)
target_link_libraries(qm_ui PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(qm_ui quillmesh-syntax)
add_library(qm_ui_syntax STATIC ${CMAKE_CURRENT_LIST_DIR}/syntax.cpp)
target_include_directories(qm_ui_syntax PUBLIC ${QM_SRC_DIR})
target_link_libraries(qm_ui_syntax PUBLIC qm_base PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(qm_ui_syntax quillmesh-syntax)
qm_warnings(qm_ui_syntax)
