#!/usr/bin/env python3
"""Copies the preset shape definitions from the shared reference data into the engine's sources.

Usage: scripts/gen_preset_shapes.py [refdata-dir]

The build embeds engine/shapes/resources/preset_shapes.xml as the resource "PresetShapes_xml"; it
never reads the reference data itself. The copy is checked to hold one root with preset elements.
"""
import pathlib
import sys
import xml.etree.ElementTree as ET

root = pathlib.Path(__file__).resolve().parent.parent
refdata = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root.parent / "shared" / "refdata"
source = refdata / "ecma376-presetShapeDefinitions.xml"
target = root / "engine" / "shapes" / "resources" / "preset_shapes.xml"

data = source.read_bytes()
doc = ET.fromstring(data)
if doc.tag != "presetShapeDefinitons":
    sys.exit(f"unexpected root element {doc.tag}")
names = [child.tag for child in doc]
print(f"{len(names)} preset elements, {len(set(names))} distinct names")
target.parent.mkdir(parents=True, exist_ok=True)
target.write_bytes(data)
