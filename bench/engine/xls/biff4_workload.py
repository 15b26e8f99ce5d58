#!/usr/bin/python3
# 16,384 rows x 10 cells (5 numbers, 5 texts of 5,000 distinct) as an Excel 4.0 worksheet file
# <dir>/cells4.xls, written record by record in the layouts of that format: BOF, a font, a format,
# a style and a cell format, then NUMBER and LABEL cells row by row, EOF. Prints the file size.
import os, struct, sys

ROWS, COLS, TEXTS = 16384, 10, 5000

def text(i):
    return "text number " + chr(ord('A') + i % 26) + chr(ord('a') + i // 26 % 26) + chr(ord('0') + i // 676)

def record(out, rid, body):
    out.write(struct.pack("<HH", rid, len(body)) + body)

def counted(s):
    b = s.encode("cp1252")
    return struct.pack("<B", len(b)) + b

target = os.path.join(sys.argv[1], "cells4.xls")
with open(target, "wb") as out:
    record(out, 0x0409, struct.pack("<HHH", 0, 0x10, 0))
    record(out, 0x0231, struct.pack("<HHH", 200, 0, 0x7FFF) + counted("Arial"))
    record(out, 0x041E, struct.pack("<H", 0) + counted("General"))
    # The normal style, then one cell format of it.
    record(out, 0x0443, struct.pack("<BBHBBHI", 0, 0, 0xFFF5, 0, 0, 0, 0))
    record(out, 0x0443, struct.pack("<BBHBBHI", 0, 0, 0x0001, 0, 0, 0, 0))
    for r in range(ROWS):
        for c in range(COLS):
            if c < 5:
                record(out, 0x0203, struct.pack("<HHHd", r, c, 1, r * 10.0 + c + 0.5))
            else:
                b = text((r * 5 + c) % TEXTS).encode("cp1252")
                record(out, 0x0204, struct.pack("<HHHH", r, c, 1, len(b)) + b)
    record(out, 0x000A, b"")
print(os.path.getsize(target))
