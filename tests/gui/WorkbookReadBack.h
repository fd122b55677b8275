#pragma once
// Reads an exported workbook back with libfreexl: the first sheet's name and
// every cell, a text cell as its text and a blank cell as a null QVariant.
#include <QFile>
#include <QString>
#include <QVariantList>
#include <freexl.h>

namespace varnel::test {

struct ReadBack {
    bool ok = false;
    QString error;
    QString sheetName;
    QList<QVariantList> rows;
};

inline ReadBack readWorkbook(const QString& path)
{
    ReadBack out;
    const void* handle = nullptr;
    if (freexl_open(QFile::encodeName(path).constData(), &handle) != FREEXL_OK) {
        out.error = QStringLiteral("freexl cannot open %1").arg(path);
        return out;
    }
    unsigned int sheets = 0;
    const char* name = nullptr;
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets != 1 ||
        freexl_get_worksheet_name(handle, 0, &name) != FREEXL_OK ||
        freexl_select_active_worksheet(handle, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
        out.error = QStringLiteral("not a one-sheet workbook (%1 sheets)").arg(sheets);
        freexl_close(handle);
        return out;
    }
    out.sheetName = QString::fromUtf8(name);
    for (unsigned int r = 0; r < rows; ++r) {
        QVariantList row;
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell;
            if (freexl_get_cell_value(handle, r, c, &cell) != FREEXL_OK) {
                out.error = QStringLiteral("cell %1,%2 unreadable").arg(r).arg(c);
                freexl_close(handle);
                return out;
            }
            if (cell.type == FREEXL_CELL_NULL) {
                row << QVariant();
            } else if (cell.type == FREEXL_CELL_TEXT || cell.type == FREEXL_CELL_SST_TEXT) {
                row << QString::fromUtf8(cell.value.text_value);
            } else {
                out.error = QStringLiteral("cell %1,%2 is not text (type %3)").arg(r).arg(c).arg(cell.type);
                freexl_close(handle);
                return out;
            }
        }
        out.rows << row;
    }
    freexl_close(handle);
    out.ok = true;
    return out;
}

} // namespace varnel::test
