#include "support/XlsReadBack.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <freexl.h>

namespace varnel::test {

namespace {

QJsonObject runPython(const QStringList& args, QString* error)
{
    QProcess p;
    p.setProgram(QStringLiteral(VARNEL_SYSTEM_PYTHON3));
    p.setArguments(QStringList{QStringLiteral(VARNEL_SOURCE_DIR "/tests/support/read_xls.py")} + args);
    p.start();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        *error = QStringLiteral("read_xls.py did not finish");
        return {};
    }
    const QByteArray out = p.readAllStandardOutput();
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(out, &parse);
    if (p.exitCode() != 0 || !doc.isObject()) {
        *error = QStringLiteral("read_xls.py failed (%1): %2 %3")
                     .arg(p.exitCode())
                     .arg(QString::fromUtf8(out.left(500)), QString::fromUtf8(p.readAllStandardError().left(2000)));
        return {};
    }
    const QJsonObject o = doc.object();
    if (o.contains(QStringLiteral("error")))
        *error = o.value(QStringLiteral("error")).toString();
    return o;
}

} // namespace

SheetReadBack readWithFreexl(const QString& path)
{
    SheetReadBack out;
    const void* h = nullptr;
    const QByteArray file = QFile::encodeName(path);
    int rc = freexl_open(file.constData(), &h);
    if (rc != FREEXL_OK) {
        out.error = QStringLiteral("freexl_open: %1").arg(rc);
        if (h)
            freexl_close(h);
        return out;
    }
    out.opened = true;
    unsigned info = 0;
    if (freexl_get_info(h, FREEXL_BIFF_VERSION, &info) == FREEXL_OK)
        out.biffVersion = info;
    if (freexl_get_info(h, FREEXL_BIFF_CODEPAGE, &info) == FREEXL_OK)
        out.codePage = info;
    if (freexl_get_info(h, FREEXL_BIFF_STRING_COUNT, &info) == FREEXL_OK)
        out.stringCount = info;
    unsigned sheets = 0;
    freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &sheets);
    for (unsigned s = 0; s < sheets; ++s) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(h, static_cast<unsigned short>(s), &name) == FREEXL_OK && name)
            out.sheetNames << QString::fromUtf8(name);
    }
    if (sheets == 0 || freexl_select_active_worksheet(h, 0) != FREEXL_OK) {
        out.error = QStringLiteral("no worksheet");
        freexl_close(h);
        return out;
    }
    unsigned rows = 0;
    unsigned short columns = 0;
    freexl_worksheet_dimensions(h, &rows, &columns);
    out.rows.reserve(static_cast<int>(rows));
    for (unsigned r = 0; r < rows; ++r) {
        QStringList row;
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue v;
            rc = freexl_get_cell_value(h, r, c, &v);
            if (rc != FREEXL_OK) {
                out.problems << QStringLiteral("cell %1,%2: error %3").arg(r).arg(c).arg(rc);
                row << QString();
                continue;
            }
            if (v.type == FREEXL_CELL_SST_TEXT || v.type == FREEXL_CELL_TEXT) {
                const QString t = QString::fromUtf8(v.value.text_value);
                if (t.isEmpty())
                    out.problems << QStringLiteral("cell %1,%2 is an empty text").arg(r).arg(c);
                row << t;
            } else if (v.type == FREEXL_CELL_NULL) {
                row << QString();
            } else {
                out.problems << QStringLiteral("cell %1,%2 has type %3").arg(r).arg(c).arg(v.type);
                row << QString();
            }
        }
        out.rows << row;
    }
    freexl_close(h);
    return out;
}

SheetReadBack readWithXlrd(const QString& path)
{
    SheetReadBack out;
    const QJsonObject o = runPython({QStringLiteral("cells"), path}, &out.error);
    if (!out.error.isEmpty())
        return out;
    out.opened = true;
    for (const QJsonValue& s : o.value(QStringLiteral("sheets")).toArray())
        out.sheetNames << s.toString();
    for (const QJsonValue& r : o.value(QStringLiteral("rows")).toArray()) {
        QStringList row;
        for (const QJsonValue& c : r.toArray())
            row << c.toString();
        out.rows << row;
    }
    for (const QJsonValue& p : o.value(QStringLiteral("problems")).toArray())
        out.problems << p.toString();
    out.warnings = o.value(QStringLiteral("warnings")).toString();
    return out;
}

SheetReadBack WorkbookReadBack::first() const
{
    SheetReadBack out;
    out.opened = opened;
    out.error = error;
    out.sheetNames = sheetNames;
    out.rows = sheets.value(0);
    out.problems = problems;
    return out;
}

WorkbookReadBack readWithOpenpyxl(const QString& path)
{
    WorkbookReadBack out;
    const QJsonObject o = runPython({QStringLiteral("xlsx"), path}, &out.error);
    if (!out.error.isEmpty())
        return out;
    out.opened = true;
    for (const QJsonValue& sheet : o.value(QStringLiteral("sheets")).toArray()) {
        out.sheetNames << sheet.toObject().value(QStringLiteral("name")).toString();
        QVector<QStringList> rows;
        for (const QJsonValue& r : sheet.toObject().value(QStringLiteral("rows")).toArray()) {
            QStringList row;
            for (const QJsonValue& c : r.toArray())
                row << c.toString();
            rows << row;
        }
        out.sheets << rows;
    }
    for (const QJsonValue& p : o.value(QStringLiteral("problems")).toArray())
        out.problems << p.toString();
    return out;
}

SheetLook lookOf(const QString& path)
{
    SheetLook out;
    const QJsonObject o = runPython({QStringLiteral("look"), path}, &out.error);
    if (!out.error.isEmpty())
        return out;
    out.ok = true;
    for (const QJsonValue& w : o.value(QStringLiteral("widths")).toArray())
        out.widths << w.toDouble();
    for (const QJsonValue& h : o.value(QStringLiteral("header")).toArray()) {
        out.headerBold << h.toObject().value(QStringLiteral("bold")).toBool();
        out.headerBottom << h.toObject().value(QStringLiteral("bottom")).toString();
    }
    out.frozenRows = o.value(QStringLiteral("frozen")).toInt();
    out.warnings = o.value(QStringLiteral("warnings")).toString();
    return out;
}

TypedWorkbook readTyped(const QString& path)
{
    TypedWorkbook out;
    const QJsonObject o = runPython({QStringLiteral("typed"), path}, &out.error);
    if (!out.error.isEmpty())
        return out;
    out.ok = true;
    for (const QJsonValue& v : o.value(QStringLiteral("sheets")).toArray()) {
        const QJsonObject s = v.toObject();
        TypedSheet sheet;
        sheet.name = s.value(QStringLiteral("name")).toString();
        for (const QJsonValue& row : s.value(QStringLiteral("rows")).toArray()) {
            QStringList cells;
            for (const QJsonValue& c : row.toArray())
                cells << c.toString();
            sheet.rows << cells;
        }
        for (const QJsonValue& w : s.value(QStringLiteral("widths")).toArray())
            sheet.widths << w.toDouble();
        for (const QJsonValue& b : s.value(QStringLiteral("bold")).toArray())
            sheet.headerBold << b.toBool();
        sheet.frozenRows = s.value(QStringLiteral("frozen")).toInt();
        out.sheets << sheet;
    }
    return out;
}

StreamReadBack streamWithXlrd(const QString& path, const QString& streamName)
{
    StreamReadBack out;
    const QJsonObject o = runPython({QStringLiteral("stream"), path, streamName}, &out.error);
    if (!out.error.isEmpty())
        return out;
    out.ok = true;
    out.size = o.value(QStringLiteral("size")).toVariant().toLongLong();
    out.sha256 = o.value(QStringLiteral("sha256")).toString();
    out.warnings = o.value(QStringLiteral("warnings")).toString();
    return out;
}

} // namespace varnel::test
