#!/usr/bin/env python3
"""Copies the preset table styles from the shared reference data into the engine's sources.

Usage: scripts/gen_table_styles.py [refdata-dir]

The build embeds engine/tables/resources/preset_table_styles.xml as the resource
"PresetTableStyles_xml"; it never reads the reference data itself. The copy is checked to hold one
root with one dxfs and one tableStyles element per style.
"""
import pathlib
import sys
import xml.etree.ElementTree as ET

root = pathlib.Path(__file__).resolve().parent.parent
refdata = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root.parent / "shared" / "refdata"
source = refdata / "ecma376-presetTableStyles.xml"
target = root / "engine" / "tables" / "resources" / "preset_table_styles.xml"

data = source.read_bytes()
doc = ET.fromstring(data)
if doc.tag != "presetTableStyles":
    sys.exit(f"unexpected root element {doc.tag}")
for style in doc:
    if [child.tag for child in style] != ["dxfs", "tableStyles"]:
        sys.exit(f"unexpected content of {style.tag}")
names = [child.tag for child in doc]
print(f"{len(names)} styles, {len(set(names))} distinct names")
target.parent.mkdir(parents=True, exist_ok=True)
target.write_bytes(data)
