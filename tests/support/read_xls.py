#!/usr/bin/python3
"""Reads .xls files with xlrd for the C++ tests and prints JSON on stdout.

  read_xls.py cells FILE          sheet names, every cell of the first sheet
  read_xls.py stream FILE NAME    size and SHA-256 of a compound-file stream

xlrd reports the format inconsistencies it tolerates on its log file; they are
returned as "warnings" so a test can require none.
"""
import hashlib
import io
import json
import sys

import xlrd
from xlrd import compdoc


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


def main():
    try:
        if sys.argv[1] == "cells":
            out = cells(sys.argv[2])
        else:
            out = stream(sys.argv[2], sys.argv[3])
    except Exception as e:  # the test shows why the file could not be read
        out = {"error": "%s: %s" % (type(e).__name__, e)}
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
