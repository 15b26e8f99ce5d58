#!/usr/bin/python3
# 16,384 rows x 10 cells (5 numbers, 5 texts of 5,000 distinct) saved by openpyxl to <dir>/cells.xlsx,
# then turned into an Excel 95 workbook <dir>/cells.xls by ssconvert. Prints the .xls size.
import os, subprocess, sys
import openpyxl

ROWS, COLS, TEXTS = 16384, 10, 5000

def text(i):
    return "text number " + chr(ord('A') + i % 26) + chr(ord('a') + i // 26 % 26) + chr(ord('0') + i // 676)

folder = sys.argv[1]
source = os.path.join(folder, "cells.xlsx")
target = os.path.join(folder, "cells.xls")
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet()
for r in range(ROWS):
    ws.append([r * 10.0 + c + 0.5 if c < 5 else text((r * 5 + c) % TEXTS) for c in range(COLS)])
wb.save(source)
subprocess.run(["ssconvert", "-T", "Gnumeric_Excel:excel_biff7", source, target], check=True,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(os.path.getsize(target))
