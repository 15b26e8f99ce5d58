#!/usr/bin/python3
"""Writes the worksheet-function cases that the engine's own rules leave open or mend into a
workbook (python3-openpyxl), lets LibreOffice recalculate it (soffice --headless --convert-to csv)
and writes the table tests/engine/functions compares the engine with:

    /usr/bin/python3 scripts/libreoffice_function_cases.py tests/fixtures/functions/libreoffice_cases.tsv

Each row of the table: the formula as the engine reads it, then LibreOffice's value as the csv shows
it. The data the formulas read stands in columns C and E (row 2 hidden); the test puts the same."""
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile

import openpyxl

# Column C rows 1-10 and column E rows 1-4; row 2 is hidden.
DATA = {
    "C1": 2, "C2": True, "C3": 1, "C4": 3, "C5": 1, "C6": "2", "C7": True, "C8": 1, "C9": "=1/0", "C10": 3,
    "E1": 2, "E2": 100, "E3": 4, "E4": "=SUBTOTAL(9,E1:E3)",
}

START = "DATE(2021,4,15)"
END = "DATE(2023,5,10)"

CASES = [
    # Mended rules.
    "=MOD(-3,2)", "=MOD(3,-2)", "=MOD(5.5,2)",
    '=TRIM("  a   b  ")',
    "=TRUNC(123456,-5)", "=TRUNC(3000000000.7)", "=TRUNC(-3000000000.7)", "=TRUNC(0.3,1)",
    "=AVERAGEA(C1:C2)", "=SUMSQ(C3:C4)",
    "=EXP(710)", "=COMBIN(2000,1000)", "=PERMUT(200,171)",
    '=REPT("x",2E9)', '=LEN(REPT("x",32767))',
    # Decisions and open items.
    "=ROUNDUP(0.1+0.2,1)", "=FACT(170.9)", "=FACT(171)", "=FACT(-0.5)",
    "=CODE(CHAR(128))",
    '=DATEDIF(%s,%s,"d")' % (START, END), '=DATEDIF(%s,%s,"m")' % (START, END),
    '=DATEDIF(%s,%s,"y")' % (START, END), '=DATEDIF(%s,%s,"ym")' % (START, END),
    '=DATEDIF(%s,%s,"yd")' % (START, END), '=DATEDIF(%s,%s,"md")' % (START, END),
    '=DATEDIF(%s,%s,"MD")' % (START, END), '=DATEDIF(%s,%s,"d")' % (END, START),
    # Edge cases of the rules.
    '=SUM(1,"2",TRUE)', "=SUM(C5:C7)", "=COUNT(C8:C10)", "=SUM(C8:C10)",
    '=FIND("","abc",4)', '=SUBSTITUTE("aaa","aa","b",2)', "=IF(TRUE,1,1/0)",
    "=ROUNDUP(-1.21,1)", "=ROUNDDOWN(-1.29,1)", "=CEILING(-2.5,1)", "=FLOOR(-2.5,1)",
    # N() keeps the csv from showing dates and times in a date format.
    "=N(DATE(100,1,1))", "=N(DATE(2020,1,1))", "=N(DATE(2020,13,1))", "=N(TIME(25,0,0))",
    "=WEEKDAY(DATE(2023,1,1),2)", "=DAYS360(DATE(2021,1,31),DATE(2021,3,1))",
    "=SUBTOTAL(9,E1:E4)", "=SUBTOTAL(109,E1:E4)", "=SUBTOTAL(101,E1:E4)",
    '=SEARCH("a?c","xxabc")', '=PROPER("hello wORLD")', '=VALUE("50%")',
    "=LOG(8,2)", "=ATAN2(1,1)", "=EVEN(-1)", "=ODD(2)", "=ROUND(-2.5,0)",
    # References, lookups, information, conditionals, numerals, the newer functions, TEXTJOIN.
    "=INDEX({1,2,3},2)", "=INDEX({1,2,3},1)", "=INDEX({1,2;3,4},2,1)",
    "=ISOWEEKNUM(DATE(2021,1,3))", "=ISOWEEKNUM(DATE(2020,12,31))", "=ISOWEEKNUM(DATE(2021,1,4))",
    "=ISOWEEKNUM(DATE(2019,12,30))",
    "=ROWS({1,2,3,4;5,6,7,8})", "=COLUMNS({1,2,3,4;5,6,7,8})", "=ROWS(INDIRECT(\"C1:C10\"))",
    "=INDIRECT(\"C4\")", "=INDIRECT(\"R4C3\",FALSE)", "=SUM(INDIRECT(\"E1:E3\"))", '=INDIRECT("nosuch")',
    "=OFFSET(C1,3,0)", "=SUM(OFFSET(C4,0,0,-2,1))",
    "=MATCH(2.5,{1,2,3},1)", "=MATCH(0,{1,2,3},1)", "=MATCH(5,{1},1)",
    '=VLOOKUP("abc",{"ABC",1},2,FALSE)', "=HLOOKUP(2,{1,2,3;4,5,6},2)", "=LOOKUP(2.5,{1,2,3},{10,20,30})",
    '=CHOOSE(2.9,"a","b","c")', '=CHOOSE(4,"a","b","c")',
    "=ADDRESS(2,3)", "=ADDRESS(2,3,4,FALSE)", "=ADDRESS(2,3,6)", '=ADDRESS(2,3,1,TRUE,"Sheet 2")',
    '=CELL("row",C5)', '=CELL("address",C5)', '=CELL("type",D9)', '=CELL("type",C6)', '=CELL("contents",C4)',
    "=SHEET()", '=SHEETS("x")', "=SHEETS(5)", "=ISREF(C1)", "=ISREF(5)",
    "=ISFORMULA(C9)", "=ISFORMULA(C1)", "=FORMULATEXT(C9)", "=FORMULATEXT(C1)",
    '=ISBLANK("")', "=ERROR.TYPE(#N/A)", "=TYPE({1,2})", "=IFERROR(1/0,0)", "=IFNA(NA(),5)",
    "=IFS(FALSE,1,TRUE,2)", '=SWITCH(2,1,"a",2,"b")', '=IFS("x",1)', "=XOR(TRUE,TRUE)",
    "=ROMAN(499,0)", "=ROMAN(499,1)", "=ROMAN(499,2)", "=ROMAN(499,3)", "=ROMAN(499,4)", "=ROMAN(45,FALSE)",
    '=ARABIC(" -XIV ")', '=ARABIC("X I")', "=BASE(5,2,8)", '=DECIMAL("Z",36)', '=DECIMAL("Z",100)',
    "=UNICHAR(55296)", "=UNICHAR(65535)", '=UNICODE("A")',
    "=CEILING.PRECISE(-4.3,2)", "=FLOOR.PRECISE(-4.3,2)", "=CEILING.MATH(-4.3,2,1)", "=CEILING.MATH(-4.3,2)",
    "=FLOOR.MATH(-4.3,2,1)", "=CEILING.PRECISE(5,0)", "=ISO.CEILING(-4.3,2)",
    "=AGGREGATE(9,3,E1:E4)", "=AGGREGATE(9,4,E1:E4)", "=AGGREGATE(9,6,C1:C10)", "=AGGREGATE(9,0,C1:C10)",
    "=AGGREGATE(14,6,C1:C10,2)", "=AGGREGATE(12,6,C1:C10)", "=AGGREGATE(20,0,C1)", "=AGGREGATE(9,8,C1)",
    "=DAYS(10.9,3.2)", "=DAYS(-1,3)",
    "=BITAND(12,10)", "=BITXOR(5,3)", "=BITLSHIFT(1,4)", "=BITLSHIFT(16,-4)", "=BITRSHIFT(1,-4)",
    "=BITAND(1.5,1)", "=BITAND(2^48,1)", "=BITLSHIFT(1,54)",
    "=COT(0)", "=CSC(0)", "=COTH(0)", "=ACOTH(1)", "=COT(1)", "=ACOT(-1)", "=SECH(1)", "=CSCH(1)",
    "=COMBINA(4,3)", "=COMBINA(0,2)", "=COMBINA(0,0)", "=PERMUTATIONA(3,2)",
    "=SUM(MUNIT(3))", "=MUNIT(0)", "=MUNIT(1001)",
    '=TEXTJOIN({"-","+"},TRUE,1,2,3,4)', '=TEXTJOIN(", ",FALSE,"a","","b")', '=TEXTJOIN(";",FALSE,C4:C6)',
    '=CONCAT("a",{"b","c"},1)', '=LEN(TEXTJOIN("",TRUE,REPT("a",32767),"b"))', '=TEXTJOIN(",",TRUE,C8:C10)',
]


# Functions newer than the file format's first version are stored with this prefix; LibreOffice
# reads them only so.
NEWER = ["ISOWEEKNUM", "SHEET", "SHEETS", "ISFORMULA", "FORMULATEXT", "IFNA", "IFS", "SWITCH", "XOR",
         "ARABIC", "BASE", "DECIMAL", "UNICHAR", "UNICODE", "CEILING.PRECISE", "FLOOR.PRECISE",
         "CEILING.MATH", "FLOOR.MATH", "AGGREGATE", "DAYS", "BITAND", "BITOR", "BITXOR", "BITLSHIFT",
         "BITRSHIFT", "COT", "ACOT", "COTH", "ACOTH", "CSC", "CSCH", "SEC", "SECH", "COMBINA",
         "PERMUTATIONA", "MUNIT", "TEXTJOIN", "CONCAT"]
_NEWER = re.compile(r"(?<![\w.])(%s)\(" % "|".join(re.escape(n) for n in NEWER))


def stored(formula):
    return _NEWER.sub(lambda m: "_xlfn." + m.group(1) + "(", formula)


def main(out_path):
    work = tempfile.mkdtemp(prefix="lo-function-cases-")
    try:
        book = openpyxl.Workbook()
        sheet = book.active
        for cell, value in DATA.items():
            sheet[cell] = value
        sheet.row_dimensions[2].hidden = True
        for row, formula in enumerate(CASES, 1):
            sheet.cell(row=row, column=1, value=stored(formula))
        source = os.path.join(work, "cases.xlsx")
        book.save(source)
        subprocess.run(
            ["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + os.path.join(work, "profile"),
             "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false",
             "--outdir", work, source],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        with open(os.path.join(work, "cases.csv"), newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))
        with open(out_path, "w", encoding="utf-8") as out:
            out.write("# formula\tLibreOffice (written by scripts/libreoffice_function_cases.py)\n")
            for row, formula in enumerate(CASES):
                value = rows[row][0] if row < len(rows) and rows[row] else ""
                out.write("%s\t%s\n" % (formula, value))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1])
