#!/usr/bin/python3
# The same 100,000 x 10 cells as xlsx_sheet_bench.cpp (5 numbers, 5 texts out of 5,000 distinct),
# written by openpyxl in write-only mode and read back in read-only mode reading every value.
# Prints seconds and the peak resident size.
import resource, sys, tempfile, time, os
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
write = time.perf_counter() - start
start = time.perf_counter()
wb = openpyxl.load_workbook(path, read_only=True)
count = sum(1 for row in wb.active.iter_rows(values_only=True) for v in row if v is not None)
read = time.perf_counter() - start
print(f"openpyxl write {write:.3f} s, read {read:.3f} s ({count} values), "
      f"peak {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f} MiB")
