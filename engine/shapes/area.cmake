# The preset shape definitions, copied from the reference data by scripts/gen_preset_shapes.py.
tabulon_embed_resource(PresetShapes_xml resources/preset_shapes.xml COMPRESS)
