# The empty workbooks that new workbooks and new sheets start from: a build tool turns the readable
# record tables under resources/empty_workbooks into the ZIP archive embedded as "EmptyFiles_zip".
add_executable(tabulon_gen_empty_workbooks ${PROJECT_SOURCE_DIR}/scripts/gen_empty_workbooks.cpp)
target_link_libraries(tabulon_gen_empty_workbooks PRIVATE ZLIB::ZLIB)
# A build tool: no sanitizer or fuzzer instrumentation, whatever the build kind.
set_property(TARGET tabulon_gen_empty_workbooks PROPERTY COMPILE_OPTIONS "")
set_property(TARGET tabulon_gen_empty_workbooks PROPERTY LINK_OPTIONS "")

set(_ew_dir ${CMAKE_CURRENT_LIST_DIR}/resources/empty_workbooks)
set(_ew_tables ${_ew_dir}/empty_workbook_v0.tbl ${_ew_dir}/empty_workbook_v1.tbl ${_ew_dir}/empty_workbook_v2.tbl
               ${_ew_dir}/empty_workbook_v3.tbl ${_ew_dir}/empty_workbook_v4.tbl)
set(_ew_zip ${CMAKE_BINARY_DIR}/generated/resources/EmptyFiles.zip)
add_custom_command(OUTPUT ${_ew_zip}
  COMMAND tabulon_gen_empty_workbooks ${_ew_zip} ${_ew_tables}
  DEPENDS tabulon_gen_empty_workbooks ${_ew_tables} ${_ew_dir}/globals_2007.tbl ${_ew_dir}/sheet_2007.tbl
  COMMENT "Generating the empty workbooks"
  VERBATIM)
tabulon_embed_resource(EmptyFiles_zip ${_ew_zip} COMPRESS)
