#pragma once
// The in-process export tests' fixture: history rows by reading, the target
// file in the output folder, and the .xls read back with libfreexl.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ExportFixture.h"
#include "export/HistoryExport.h"
#include "storage/SQLConn.h"
#include "support/TimeText.h"
#include "support/XlsReadBack.h"

namespace varnel::test {

inline const QStringList kAlarmHeader{"储罐名称", "ID",     "液位 %",   "液位高度 cm",
                                      "压力 MPa", "温度 ℃", "介质质量", "时间"};
inline const QStringList kDeviceHeader{"储罐名称", "ID",     "液位 %",      "液位高度 cm",
                                       "压力 MPa", "温度 ℃", "介质质量 kg", "时间"};

struct Reading {
    QVariant percent = 50.0;
    int percentStatus = 0;
    QVariant liquidHeight = 120;
    QVariant pressure = 0.5;
    int pressureStatus = 0;
    QVariant temperature = 20.0;
    int temperatureStatus = 0;
    QVariant quality = 500.0;
};

class HistoryExportTest : public ExportFixture {
protected:
    void history(const QString& productId, qlonglong time, const Reading& r = {})
    {
        db.query(
            "INSERT INTO his_data (product_id, percent, percent_status, liquid_height, pressure, pressure_status, "
            "temperature, temperature_status, quality, quality_status, time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)",
            {productId, r.percent, r.percentStatus, r.liquidHeight, r.pressure, r.pressureStatus, r.temperature,
             r.temperatureStatus, r.quality, time});
    }

    QString target(const QString& name = QStringLiteral("20240105093012.xls")) const { return out.filePath(name); }

    QVector<QStringList> readBack(const QString& path)
    {
        const SheetReadBack r = readWithFreexl(path);
        EXPECT_TRUE(r.opened) << r.error.toStdString();
        EXPECT_EQ(r.sheetNames, QStringList{"Sheet1"});
        EXPECT_TRUE(r.problems.isEmpty()) << r.problems.join("; ").toStdString();
        return r.rows;
    }
};

} // namespace varnel::test
