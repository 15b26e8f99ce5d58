#!/usr/bin/env python3
"""scripts/check-layers.py: fails when an engine source includes a folder later in the build order than
its own. Headers never may; a .cpp only where docs/architecture.md lists its folder's pair in the table of
sources that include a later folder ("| `engine/model` | drawing, condfmt | why |")."""
import os
import re
import sys

ORDER = ('core graphics records styles format storage package formula functions shapes model drawing '
         'condfmt tables charts xls xlsx api').split()
RANK = {folder: i for i, folder in enumerate(ORDER)}
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

allowed = set()
with open(os.path.join(root, 'docs', 'architecture.md'), encoding='utf-8') as doc:
    for line in doc:
        row = re.match(r'\|\s*`engine/(\w+)`\s*\|([^|]*)\|', line)
        if row and row.group(1) in RANK:
            for later in re.findall(r'\w+', row.group(2)):
                if later in RANK:
                    allowed.add((row.group(1), later))

include = re.compile(r'\s*#\s*include\s+"engine/(\w+)/')
faults = []
for folder in ORDER:
    path = os.path.join(root, 'engine', folder)
    for name in sorted(os.listdir(path)):
        if not name.endswith(('.h', '.cpp')):
            continue
        with open(os.path.join(path, name), encoding='utf-8', errors='replace') as source:
            for number, line in enumerate(source, 1):
                m = include.match(line)
                if not m or m.group(1) not in RANK or RANK[m.group(1)] <= RANK[folder]:
                    continue
                if name.endswith('.cpp') and (folder, m.group(1)) in allowed:
                    continue
                faults.append('engine/%s/%s:%d: %s' % (folder, name, number, line.strip()))
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
