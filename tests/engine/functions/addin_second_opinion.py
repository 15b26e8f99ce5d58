#!/usr/bin/python3
"""Asks LibreOffice for a second opinion on the analysis add-ins; writes the table the tests compare
against (tests/fixtures/functions/addin_second_opinion.tsv).

usage: tests/engine/functions/addin_second_opinion.py [OUTPUT]

The formulas are the reference-free cases of addin_functions_test.cpp, every CONVERT key to its
category's base unit, and DURATION, MDURATION and YEARFRAC over a grid of dates and bases. They go
into an .xlsx written with openpyxl, which a headless LibreOffice (python3-uno) loads and
recalculates with calculateAll. Each row of the table: formula, LibreOffice's result, and where this
engine deliberately differs, its own result and the reason. Run by hand after changing the cases;
the tests only read the committed table.
"""
import calendar
import datetime
import re
import sys
import tempfile
from fractions import Fraction
from pathlib import Path

import openpyxl

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent.parent
sys.path.insert(0, str(ROOT / "tests/support"))
from office_bridge import Office, prop  # noqa: E402
OUTPUT = ROOT / "tests/fixtures/functions/addin_second_opinion.tsv"

# LibreOffice's error codes as the cell errors they stand for.
ERRORS = {502: "#NUM!", 503: "#NUM!", 504: "#VALUE!", 519: "#VALUE!", 532: "#DIV/0!", 32767: "#N/A",
          524: "#REF!", 525: "#NAME?"}

# Where the engine's result is its own choice, with the step that decides it.
CHOICES = {
    '=YEARFRAC(43524,43555,-0.5)': ("#NUM!", "the basis is rounded down before its range is checked: -0.5 is -1"),
    '=YEARFRAC(43524,43524,7)': ("0", "equal dates give 0 before the basis is read"),
    '=NETWORKDAYS.INTL(44200,44204,"0000021")': ("#VALUE!", "a weekend text holds only 0 and 1"),
    '=EDATE(40568,3.5)': ("40688", "the months are rounded half to even: 3.5 adds 4"),
    '=DOLLARDE(1.02,0.5)': ("#DIV/0!", "the fraction is rounded down first: 0 divides by zero"),
    '=EFFECT(0,4)': ("#NUM!", "a nominal rate of 0 or less is refused"),
    '=FACTDOUBLE(-1)': ("1", "-1!! is 1"),
    '=MROUND(5,-2)': ("#NUM!", "a number and a multiple of different signs are refused"),
    '=MULTINOMIAL(171)': ("#NUM!", "a number above 170 is refused"),
    '=MULTINOMIAL(100,100)': ("#NUM!", "a sum above 170 is refused"),
    '=QUOTIENT(5,0)': ("#DIV/0!", "a zero denominator is #DIV/0!"),
    '=SERIESSUM(-2,0.5,1,{1})': ("0", "a negative x to a fractional power makes the term 0"),
    '=CONVERT(1,"m","sec")': ("#N/A", "units of different categories are #N/A"),
    '=XNPV(0,{-1000,1100},{0,365})': ("#NUM!", "a rate of 0 or less is refused"),
    '=XNPV(-0.1,{-1000,1100},{0,365})': ("#NUM!", "a rate of 0 or less is refused"),
    # Argument counts are checked by each add-in itself, after the scan for error arguments.
    '=COUPNCD(1,#N/A)': ("#N/A", "an error argument is the result before any other check"),
    '=NETWORKDAYS(1,2,#REF!,4,5)': ("#REF!", "an error argument is the result before any other check"),
    '=YEARFRAC(1)': ("#N/A", "fewer than the required arguments of a function with optional ones is #N/A"),
    '=COUPNCD(40568,40862)': ("#N/A", "fewer than the required arguments of a function with optional ones is #N/A"),
    '=DURATION(40568,40862,0.08,0.09)': ("#N/A", "fewer than the required arguments of a function with optional ones is #N/A"),
    '=NETWORKDAYS(44200)': ("#N/A", "fewer than the required arguments of a function with optional ones is #N/A"),
    '=NETWORKDAYS(44200,44204,1,2,3)': ("#N/A", "more than four arguments of NETWORKDAYS is #N/A"),
    '=WEEKNUM()': ("#VALUE!", "WEEKNUM takes one or two arguments, other counts are #VALUE!"),
    '=ISEVEN(1,2)': ("#VALUE!", "a function of a fixed count given another count is #VALUE!"),
    '=GCD()': ("#N/A", "GCD without arguments is #N/A"),
    '=ISODD("3")': ("1", "text arguments convert to numbers by the engine's operand rule"),
    '=EDATE(-1,1)': ("#VALUE!", "a negative date is refused with #VALUE!"),
    '=GCD({4,"a"})': ("#VALUE!", "a text element of an array ends the walk with #VALUE!"),
    '=GCD({4,#NUM!})': ("#NUM!", "an error element of an array ends the walk with its error"),
    '=NETWORKDAYS(44200,44204,44201,44202)': ("3", "NETWORKDAYS takes its third and fourth arguments both as holidays"),
    '=NETWORKDAYS(44200,44204,-1)': ("#NUM!", "a negative holiday is #NUM!"),
    '=NETWORKDAYS.INTL(44200,44204,TRUE)': ("#VALUE!", "a weekend argument that is neither text nor number is #VALUE!"),
    '=EDATE(40568,1E6)': ("#VALUE!", "an EDATE outside the serial range is #VALUE!"),
    '=EOMONTH(40568,-1E6)': ("#NUM!", "an EOMONTH outside the serial range is #NUM!"),
    '=CONVERT(1,"m","gal")': ("#N/A", "units of different categories are #N/A"),
    '=CONVERT(1,"xyz","m")': ("#N/A", "an unknown unit is #N/A"),
    '=CONVERT(1,"ft","kft")': ("#N/A", "a unit that takes no prefix is unknown with one"),
    '=XNPV(0.1,{-1000,1100},{365,0})': ("#NUM!", "a date before the first non-zero value's date is #NUM!"),
    '=XIRR({-1000,1100},{0,365,900})': ("0.1", "dates beyond the values are ignored"),
    '=CONVERT(1,"lbm","kg")': ("0.45359237", "1 lbm is 0.45359237 kg by definition"),
    '=WORKDAY(44200,3000000)': ("#NUM!", "a WORKDAY past the last date of the calendar is #NUM!"),
    '=LCM(2^52,2^52-1,2^52-3)': ("9.13438523332e+46", "remainders are taken exactly in floating point: "
                                 "the three are pairwise coprime, so the LCM is their product"),
}

DURATION_WHY = ("DURATION steps coupon dates back from maturity and takes the first period's fraction as "
                "(COUPDAYS - COUPDAYBS) / COUPDAYS, both in the basis's own day count")
CONVERT_WHY = "the factor comes from the unit table's exact definitions (engine/functions/addin_convert_units.txt)"


def serial_date(serial):
    return datetime.date(1899, 12, 30) + datetime.timedelta(days=serial)


def add_months(d, months):
    year, month = divmod(d.year * 12 + d.month - 1 + months, 12)
    return datetime.date(year, month + 1, min(d.day, calendar.monthrange(year, month + 1)[1]))


def last_day(d):
    return datetime.date(d.year, d.month, calendar.monthrange(d.year, d.month)[1])


def is_eom(d):
    return (d + datetime.timedelta(days=1)).month != d.month


def diff_date(basis, first, second):
    """first - second in the basis's day count."""
    if basis in (1, 2, 3):
        return (first - second).days
    e, s = [first.year, first.month, first.day], [second.year, second.month, second.day]
    if basis == 4:
        e[2], s[2] = min(e[2], 30), min(s[2], 30)
    else:
        def feb_end(x):
            return x[1] == 2 and (x[2] == 29 or (x[2] == 28 and not calendar.isleap(x[0])))
        if e[2] == 31 and s[2] >= 30:
            e[2] = 30
        if s[2] == 31:
            s[2] = 30
        if feb_end(s) and feb_end(e):
            e[2] = 30
        if feb_end(s):
            s[2] = 30
    return (e[0] - s[0]) * 360 + (e[1] - s[1]) * 30 + (e[2] - s[2])


def coupons(settlement, maturity, frequency):
    step = 12 // frequency

    def candidate(n):
        t = add_months(maturity, -n * step)
        return last_day(t) if is_eom(maturity) else t
    n = (maturity.year - settlement.year) * frequency
    t = maturity
    while t > settlement:
        n += 1
        t = candidate(n)
    while t <= settlement:
        n -= 1
        t = candidate(n)
    previous = add_months(t, -step)
    if is_eom(maturity):
        previous = last_day(previous)
    elif maturity.day > previous.day:
        previous = previous.replace(day=min(maturity.day, calendar.monthrange(previous.year, previous.month)[1]))
    return t, previous


def duration(s, m, coupon, yield_, frequency, basis, modified):
    settlement, maturity = serial_date(s), serial_date(m)
    following, previous = coupons(settlement, maturity, frequency)
    a = diff_date(basis, settlement, previous)
    e = {1: (following - previous).days, 3: 365 / frequency}.get(basis, 360 / frequency)
    n = ((maturity.year - following.year) * 12 + maturity.month - following.month) / 12 * frequency + 1
    x = (e - a) / e
    b = 1 + yield_ / frequency
    t_n = x + n - 1
    num = t_n * 100 / b ** t_n
    den = 100 / b ** t_n
    for k in range(1, int(n) + 1):
        t_k = k - 1 + x
        cf = 100 * coupon / frequency / b ** t_k
        num += cf * t_k
        den += cf
    d = num / den / frequency
    return d / b if modified else d


def unit_factors():
    factors = {}
    for line in (ROOT / "engine/functions/addin_convert_units.txt").read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].split()
        if len(line) == 5:
            factors[line[0]] = (eval(line[2], {"__builtins__": {}}), float(line[3]))
    return factors


def computed_choice(formula):
    """This engine's result for the grid and unit rows, derived from the rules independently."""
    match = re.fullmatch(r"=(M?)DURATION\((\d+),(\d+),([\d.]+),([\d.]+),(\d),(\d)\)", formula)
    if match:
        value = duration(int(match[2]), int(match[3]), float(match[4]), float(match[5]), int(match[6]),
                         int(match[7]), match[1] == "M")
        return repr(value), DURATION_WHY
    match = re.fullmatch(r'=CONVERT\(1,"([^"]+)","([^"]+)"\)', formula)
    if match:
        factors = unit_factors()
        if match[1] not in factors or match[2] not in factors:
            return None
        (f1, o1), (f2, o2) = factors[match[1]], factors[match[2]]
        return repr((1 + o1) * f1 / f2 - o2), CONVERT_WHY
    return None


def differs(ours, theirs):
    try:
        a, b = float(ours), float(theirs)
    except ValueError:
        return ours != theirs
    return abs(a - b) > 1e-9 * max(1.0, abs(b))


def edge_case_formulas():
    """The formulas of the test tables that read no cell and draw no random number."""
    text = (HERE / "addin_functions_test.cpp").read_text(encoding="utf-8")
    formulas = []
    for raw in re.findall(r'\{"(=(?:[^"\\]|\\.)*)",', text):
        formula = raw.replace('\\"', '"')
        bare = re.sub(r'"[^"]*"', "", formula)
        if re.search(r"\b[A-Z]{1,3}[0-9]+\b", bare.replace("E6", "")) or "RANDBETWEEN" in formula:
            continue
        formulas.append(formula)
    return formulas


def convert_formulas():
    base = {}
    rows = []
    for line in (ROOT / "engine/functions/addin_convert_units.txt").read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].split()
        if len(line) != 5:
            continue
        key, category, factor = line[0], line[1], line[2]
        if category not in base and factor == "1":
            base[category] = key
        rows.append((key, category))
    return [f'=CONVERT(1,"{key}","{base[category]}")' for key, category in rows]


def grid_formulas():
    def serial(text):
        return (datetime.date.fromisoformat(text) - datetime.date(1899, 12, 30)).days
    pairs = [("2011-01-25", "2011-11-15"), ("2019-02-28", "2019-03-31"), ("2020-02-29", "2024-02-29"),
             ("2019-01-31", "2021-08-31"), ("2018-12-31", "2019-06-30"), ("2016-03-15", "2030-03-01")]
    formulas = []
    for start, end in pairs:
        s, e = serial(start), serial(end)
        for basis in range(5):
            formulas.append(f"=YEARFRAC({s},{e},{basis})")
            for frequency in (1, 2, 4):
                formulas.append(f"=DURATION({s},{e},0.06,0.05,{frequency},{basis})")
                formulas.append(f"=MDURATION({s},{e},0.06,0.05,{frequency},{basis})")
    return formulas


def recalculate(formulas):
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "cases.xlsx"
        book = openpyxl.Workbook()
        sheet = book.active
        for row, formula in enumerate(formulas, 1):
            sheet.cell(row=row, column=1, value=formula)
        book.save(path)
        with Office(Path(folder) / "profile", "addin_second_opinion") as office:
            desktop = office.desktop()
            if desktop is None:
                sys.exit("LibreOffice did not answer")
            document = desktop.loadComponentFromURL(path.as_uri(), "_blank", 0, (prop("Hidden", True),))
            document.calculateAll()
            cells = document.Sheets.getByIndex(0)
            results = []
            for row in range(len(formulas)):
                cell = cells.getCellByPosition(0, row)
                error = cell.getError()
                if error:
                    results.append(ERRORS.get(error, f"Err:{error}"))
                elif cell.FormulaResultType2 == 2:  # text
                    results.append('"' + cell.getString() + '"')
                else:
                    results.append(repr(cell.getValue()))
            document.close(True)
        return results


def main():
    output = Path(sys.argv[1]) if len(sys.argv) > 1 else OUTPUT
    formulas = edge_case_formulas() + convert_formulas() + grid_formulas()
    results = recalculate(formulas)
    lines = ["# formula\tLibreOffice 7.4\tthis engine, where it differs by choice\twhy"]
    for formula, result in zip(formulas, results):
        choice, why = CHOICES.get(formula, ("", ""))
        computed = computed_choice(formula)
        if not choice and computed and differs(computed[0], result):
            choice, why = computed
        lines.append("\t".join([formula, result, choice, why]))
    output.write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
