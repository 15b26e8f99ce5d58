# The compound file encrypted Open XML saves start from: the workbook generator turns the readable
# table of its data-space streams into the resource "EmptyEncryptedFile_xlsx".
set(_eef_table ${CMAKE_CURRENT_LIST_DIR}/resources/empty_encrypted_file.tbl)
set(_eef_file ${CMAKE_BINARY_DIR}/generated/resources/EmptyEncryptedFile.xlsx)
add_custom_command(OUTPUT ${_eef_file}
  COMMAND tabulon_gen_empty_workbooks --storages ${_eef_file} ${_eef_table}
  DEPENDS tabulon_gen_empty_workbooks ${_eef_table}
  COMMENT "Generating the encrypted-package template"
  VERBATIM)
tabulon_embed_resource(EmptyEncryptedFile_xlsx ${_eef_file})
