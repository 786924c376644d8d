# Syntax colouring of file cards through KSyntaxHighlighting, which pulls Qt:
# a plug-in library (Qt stays inside plugins/syntax_engine.cpp) that the
# program opens at the first colouring, so it is not loaded before the first
# frame. Plug-ins are kept in <build>/lib/quillmesh, where the program and
# the tests find them from their own folders. The loader is also built on
# its own for the tests.
find_package(KF5SyntaxHighlighting REQUIRED)
add_library(quillmesh-syntax MODULE ${QM_SRC_DIR}/ui/plugins/syntax_engine.cpp)
target_include_directories(quillmesh-syntax PRIVATE ${QM_SRC_DIR})
target_link_libraries(quillmesh-syntax PRIVATE KF5::SyntaxHighlighting)
set_target_properties(quillmesh-syntax PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/quillmesh
  CXX_VISIBILITY_PRESET hidden)
qm_warnings(quillmesh-syntax)
target_link_libraries(qm_ui PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(qm_ui quillmesh-syntax)
add_library(qm_ui_syntax STATIC ${CMAKE_CURRENT_LIST_DIR}/syntax.cpp ${QM_SRC_DIR}/ui/plugin.cpp)
target_include_directories(qm_ui_syntax PUBLIC ${QM_SRC_DIR})
target_link_libraries(qm_ui_syntax PUBLIC qm_base PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(qm_ui_syntax quillmesh-syntax)
qm_warnings(qm_ui_syntax)
