#!/usr/bin/python3
"""Writes one list of numeric worksheet-function cases (finance or distribution) into a workbook
(python3-openpyxl), lets LibreOffice recalculate it (soffice --headless --convert-to csv) and writes
the table tests/engine/functions compares the engine with, to 1e-9 relative:

    /usr/bin/python3 scripts/libreoffice_numeric_cases.py finance tests/fixtures/functions/libreoffice_finance.tsv
    /usr/bin/python3 scripts/libreoffice_numeric_cases.py distribution tests/fixtures/functions/libreoffice_distribution.tsv

Each row of the table: the formula as the engine reads it, then LibreOffice's value as the csv shows
it. The formulas read no cells."""
import csv
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl

CASES = {
    "finance": [
        # Double-declining balance for lives of 2 or less, with a factor below and at the life.
        "=DDB(1000,100,2,1,1)", "=DDB(1000,100,2,2,1)", "=DDB(1000,100,1.5,1)", "=DDB(1000,100,5,1)",
        # Fixed-declining balance: the rounded rate, partial first and last years.
        "=DB(1000,100,5,1)", "=DB(1000,100,5,6,6)", "=DB(1000,100,5,7,6)", "=DB(1000,100,5,6,12)",
        "=DB(1000,100,5,2,6)", "=DB(1000,100,0.5,1,6)", "=DB(1000,100,5,0.5)",
        # The solvers and the annuity relations.
        "=RATE(12,-100,1000)", "=MIRR({-100,50,60},0.1,0.12)", "=NPER(0.01,-100,1000)",
        "=IRR({0,0,-100,110})", "=PPMT(0.1,1,3,1000)", "=IPMT(0.1,1,3,1000,0,1)", "=PMT(0.01,12,1000,0,1)",
        "=SLN(1000,100,0)", "=SYD(1000,100,5,6)", "=NPER(0,0,100)",
    ],
    "distribution": [
        # Normal and log-normal, central and tail.
        "=NORMDIST(1,0,1,FALSE)", "=NORMDIST(1.5,1,2,TRUE)", "=NORMSDIST(-8)", "=NORMSDIST(1.96)",
        "=NORMSDIST(-30)", "=NORMSINV(0.975)", "=NORMSINV(1E-10)", "=NORMINV(0.3,10,2)",
        "=LOGNORMDIST(2,0.5,1)", "=LOGINV(0.3,0.5,1)",
        # Exponential, gamma, chi-square, Weibull.
        "=EXPONDIST(2,0.5,TRUE)", "=EXPONDIST(2,0.5,FALSE)", "=GAMMADIST(3,2,1.5,TRUE)",
        "=GAMMADIST(3,2,1.5,FALSE)", "=GAMMADIST(60,3,1,TRUE)", "=GAMMADIST(0.3,30,1,TRUE)",
        "=GAMMAINV(0.9,3,2)", "=GAMMAINV(0.001,30,1)", "=GAMMAINV(0.999,30,1)", "=GAMMAINV(1E-40,30,1)",
        "=GAMMALN(0.5)", "=GAMMALN(100)", "=CHIDIST(1000,3)", "=CHIDIST(3,5)", "=CHIINV(0.05,10)",
        "=CHIINV(1E-12,5)", "=WEIBULL(2,1.5,3,TRUE)", "=WEIBULL(2,1.5,3,FALSE)",
        # The small helpers.
        "=CONFIDENCE(0.05,1,100)", "=FISHER(0.5)", "=FISHERINV(0.5)",
        # Discrete: binomial, negative binomial, hypergeometric, Poisson.
        "=BINOMDIST(3,10,0.5,FALSE)", "=BINOMDIST(500,1000,0.5,TRUE)", "=BINOMDIST(515,1030,0.5,TRUE)",
        "=BINOMDIST(2,1000,0.01,TRUE)", "=NEGBINOMDIST(3,5,0.4)", "=HYPGEOMDIST(1,4,8,20)",
        "=POISSON(180,200,TRUE)", "=POISSON(2,3,FALSE)", "=POISSON(260,200,TRUE)",
    ],
}


def main(kind, out_path):
    cases = CASES[kind]
    work = tempfile.mkdtemp(prefix="lo-numeric-cases-")
    try:
        book = openpyxl.Workbook()
        sheet = book.active
        for row, formula in enumerate(cases, 1):
            sheet.cell(row=row, column=1, value=formula)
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
            out.write("# formula\tLibreOffice (written by scripts/libreoffice_numeric_cases.py %s)\n" % kind)
            for row, formula in enumerate(cases):
                value = rows[row][0] if row < len(rows) and rows[row] else ""
                out.write("%s\t%s\n" % (formula, value))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
