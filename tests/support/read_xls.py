#!/usr/bin/python3
"""Reads workbooks for the C++ tests and prints JSON on stdout.

  read_xls.py cells FILE          .xls with xlrd: sheet names, every cell of the first sheet
  read_xls.py stream FILE NAME    size and SHA-256 of a compound-file stream
  read_xls.py xlsx FILE           .xlsx with openpyxl: every cell of every sheet
  read_xls.py look FILE           how the first sheet looks: column widths, the
                                  first row's font and border, frozen rows
  read_xls.py typed FILE          .xlsx with openpyxl: every sheet's cells with their
                                  kind ("s:text", "n:number|format", "" blank), widths,
                                  the first row's boldness and frozen rows

xlrd reports the format inconsistencies it tolerates on its log file; they are
returned as "warnings" so a test can require none.
"""
import hashlib
import io
import json
import re
import sys

import xlrd
from xlrd import compdoc

# A text as Excel and LibreOffice read it: "_xHHHH_" is the character HHHH
# (ECMA-376 ST_Xstring). openpyxl hands the stored form over undecoded.
ESCAPED = re.compile("_x([0-9A-Fa-f]{4})_")


def decoded(text):
    return ESCAPED.sub(lambda m: chr(int(m.group(1), 16)), text)


def cells(path):
    log = io.StringIO()
    book = xlrd.open_workbook(path, logfile=log, verbosity=0)
    sheet = book.sheet_by_index(0)
    rows, problems = [], []
    for r in range(sheet.nrows):
        row = []
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_TEXT:
                if cell.value == "":
                    problems.append("cell %d,%d is an empty text" % (r, c))
                row.append(cell.value)
            elif cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                row.append("")
            else:
                problems.append("cell %d,%d has type %d" % (r, c, cell.ctype))
                row.append(str(cell.value))
        rows.append(row)
    return {"sheets": book.sheet_names(), "rows": rows, "problems": problems,
            "warnings": log.getvalue()}


def stream(path, name):
    log = io.StringIO()
    with open(path, "rb") as f:
        mem = f.read()
    doc = compdoc.CompDoc(mem, logfile=log)
    data = doc.get_named_stream(name)
    if data is None:
        raise ValueError("no stream named %r" % name)
    return {"size": len(data), "sha256": hashlib.sha256(data).hexdigest(),
            "warnings": log.getvalue()}


def xlsx_cells(path):
    import openpyxl
    book = openpyxl.load_workbook(path, read_only=True)
    sheets, problems = [], []
    for sheet in book.worksheets:
        rows = []
        for r, row in enumerate(sheet.iter_rows()):
            texts = []
            for c, cell in enumerate(row):
                value = cell.value
                if value is None:
                    texts.append("")
                elif cell.data_type == "s":
                    if value == "":
                        problems.append("%s cell %d,%d is an empty text" % (sheet.title, r, c))
                    texts.append(decoded(value))
                else:
                    problems.append("%s cell %d,%d has type %s" % (sheet.title, r, c, cell.data_type))
                    texts.append(repr(value))
            rows.append(texts)
        width = max([len(x) for x in rows] + [0])
        sheets.append({"name": sheet.title, "rows": [x + [""] * (width - len(x)) for x in rows]})
    book.close()
    return {"sheets": sheets, "problems": problems}


def look(path):
    if path.lower().endswith(".xlsx"):
        import openpyxl
        from openpyxl.utils import get_column_letter
        book = openpyxl.load_workbook(path)
        sheet = book.worksheets[0]
        widths = []
        for c in range(1, sheet.max_column + 1):
            dim = sheet.column_dimensions.get(get_column_letter(c))
            widths.append(dim.width if dim is not None and dim.customWidth else 0)
        header = [{"bold": bool(cell.font.b), "bottom": cell.border.bottom.style or ""} for cell in sheet[1]]
        pane = sheet.freeze_panes
        frozen = int(re.sub("[A-Z]+", "", pane)) - 1 if pane else 0
        return {"widths": widths, "header": header, "frozen": frozen}
    log = io.StringIO()
    book = xlrd.open_workbook(path, logfile=log, formatting_info=True)
    sheet = book.sheet_by_index(0)
    widths = []
    for c in range(sheet.ncols):
        info = sheet.colinfo_map.get(c)
        widths.append(info.width / 256.0 if info is not None else 0)
    header = []
    for c in range(sheet.ncols):
        xf = book.xf_list[sheet.cell_xf_index(0, c)]
        line = xf.border.bottom_line_style
        header.append({"bold": bool(book.font_list[xf.font_index].bold),
                       "bottom": {0: "", 1: "thin"}.get(line, str(line))})
    return {"widths": widths, "header": header, "frozen": sheet.horz_split_pos if sheet.panes_are_frozen else 0,
            "warnings": log.getvalue()}


def typed(path):
    import openpyxl
    from openpyxl.utils import get_column_letter
    book = openpyxl.load_workbook(path)
    sheets = []
    for sheet in book.worksheets:
        rows = []
        for row in sheet.iter_rows():
            cells = []
            for cell in row:
                if cell.value is None:
                    cells.append("")
                elif cell.data_type == "s":
                    cells.append("s:" + decoded(cell.value))
                elif cell.data_type == "n":
                    cells.append("n:%s|%s" % ("%.10g" % cell.value, cell.number_format))
                else:
                    cells.append("%s:%r" % (cell.data_type, cell.value))
            rows.append(cells)
        widths = []
        for c in range(1, sheet.max_column + 1):
            dim = sheet.column_dimensions.get(get_column_letter(c))
            widths.append(dim.width if dim is not None and dim.customWidth else 0)
        pane = sheet.freeze_panes
        sheets.append({"name": sheet.title, "rows": rows, "widths": widths,
                       "bold": [bool(cell.font.b) for cell in sheet[1]],
                       "frozen": int(re.sub("[A-Z]+", "", pane)) - 1 if pane else 0})
    return {"sheets": sheets}


def main():
    try:
        if sys.argv[1] == "cells":
            out = cells(sys.argv[2])
        elif sys.argv[1] == "xlsx":
            out = xlsx_cells(sys.argv[2])
        elif sys.argv[1] == "look":
            out = look(sys.argv[2])
        elif sys.argv[1] == "typed":
            out = typed(sys.argv[2])
        else:
            out = stream(sys.argv[2], sys.argv[3])
    except Exception as e:  # the test shows why the file could not be read
        out = {"error": "%s: %s" % (type(e).__name__, e)}
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
