#!/usr/bin/python3
# The same 2,000 distinct 16 x 16 PNG pictures as xlsx_drawing_bench.cpp, anchored on one sheet by
# openpyxl, saved and loaded again. Prints seconds.
import io, os, struct, tempfile, time, zlib
import openpyxl
from openpyxl.drawing.image import Image

COUNT = 2000

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

def png(seed):
    raw = b""
    for y in range(16):
        raw += b"\0" + b"".join(bytes([(seed * 7 + x) & 255, (seed >> 3) & 255, (y * 16) & 255]) for x in range(16))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

pictures = [png(i) for i in range(COUNT)]
path = os.path.join(tempfile.mkdtemp(), "drawing.xlsx")
start = time.perf_counter()
wb = openpyxl.Workbook()
ws = wb.active
for i, data in enumerate(pictures):
    image = Image(io.BytesIO(data))
    ws.add_image(image, ws.cell(row=(i // 10) * 2 + 1, column=(i % 10) * 2 + 1).coordinate)
wb.save(path)
save = time.perf_counter() - start
start = time.perf_counter()
wb = openpyxl.load_workbook(path)
count = len(wb.active._images)
load = time.perf_counter() - start
print(f"openpyxl save {save:.3f} s, load {load:.3f} s ({count} pictures)")
