#!/usr/bin/python3
"""Writes the =TEXT(value, format) cases of the shared format test workbooks as a fixture table.

Usage: scripts/extract_format_tests.py [workbook folder] [output file]
Each line: workbook, row, value kind (n number, s text, b Boolean), value, format, the text the
spreadsheet cached. Tabs, line breaks and backslashes in fields are written as \\t, \\n and \\\\.
Needs python3-openpyxl (Debian); run with /usr/bin/python3.
"""
import os
import re
import sys
import warnings

import openpyxl
from openpyxl.utils.datetime import to_excel

WORKBOOKS = ["NumberFormatTests.xlsx", "DateFormatTests.xlsx", "GeneralFormatTests.xlsx",
             "ElapsedFormatTests.xlsx", "TextFormatTests.xlsx"]


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "..", "shared", "testdata", "workbooks")
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "tests", "fixtures", "format",
                                                             "excel_text_cases.tsv")
    warnings.simplefilter("ignore")
    lines = []
    for name in WORKBOOKS:
        path = os.path.join(folder, name)
        formulas = openpyxl.load_workbook(path, data_only=False)["Tests"]
        cached = openpyxl.load_workbook(path, data_only=True)["Tests"]
        for row in range(2, formulas.max_row + 1):
            formula = formulas.cell(row, 1).value
            expected = cached.cell(row, 1).value
            fmt = cached.cell(row, 2).value
            value = cached.cell(row, 3).value
            if not isinstance(formula, str) or expected is None or fmt is None or value is None:
                continue
            # The text workbook puts three empty sections before the one under test.
            prefix = re.match(r'=TEXT\(C\d+, *CONCATENATE\("([^"]*)", *B\d+\)\)$', formula)
            if prefix:
                fmt = prefix.group(1) + str(fmt)
            elif not re.match(r"=TEXT\(C\d+, *B\d+\)$", formula):
                raise SystemExit(f"{name} row {row}: unexpected formula {formula}")
            if isinstance(value, bool):
                kind, text = "b", "TRUE" if value else "FALSE"
            elif isinstance(value, (int, float)):
                kind, text = "n", repr(float(value))
            elif hasattr(value, "year"):
                kind, text = "n", repr(float(to_excel(value)))
            else:
                kind, text = "s", str(value)
            lines.append("\t".join([name, str(row), kind, escape(text), escape(str(fmt)), escape(str(expected))]))
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write("# workbook\trow\tkind\tvalue\tformat\texpected (written by scripts/extract_format_tests.py)\n")
        f.write("\n".join(lines) + "\n")
    print(f"{len(lines)} cases written to {out}")


if __name__ == "__main__":
    main()
