# The built-in table styles, copied from the reference data by scripts/gen_table_styles.py.
tabulon_embed_resource(PresetTableStyles_xml resources/preset_table_styles.xml COMPRESS)
