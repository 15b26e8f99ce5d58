#!/usr/bin/python3
# The same 100,000 x 10 cells as workbook_write_bench.cpp (5 numbers, 5 texts out of 5,000 distinct)
# written by openpyxl in write-only mode to a file. Prints seconds and the peak resident size.
import os, resource, tempfile, time
import openpyxl

ROWS, COLS, TEXTS = 100000, 10, 5000

def text(i):
    return "text number " + chr(ord('A') + i % 26) + chr(ord('a') + i // 26 % 26) + chr(ord('0') + i // 676)

path = os.path.join(tempfile.mkdtemp(), "bench.xlsx")
start = time.perf_counter()
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet()
for r in range(ROWS):
    ws.append([r * 10.0 + c + 0.5 if c < 5 else text((r * 5 + c) % TEXTS) for c in range(COLS)])
wb.save(path)
seconds = time.perf_counter() - start
print(f"{seconds:.3f} {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f} {os.path.getsize(path)}")
os.remove(path)
