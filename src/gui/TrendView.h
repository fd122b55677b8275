#pragma once
// The trend view of the device history window: level, pressure and
// temperature of one instrument over the pickers' range, three charts stacked
// on one local-time axis that opens on the reports in the range. Readings the
// table shows as "-" are gaps, the thresholds in force are dashed lines,
// readings in alarm are red. Wheel zooms around the mouse, drag pans,
// double-click shows all reports again; hovering near a drawn point shows its
// report as the table writes it. Each series is thinned to the canvas width
// (min/max per pixel column), so a year stays fast and spikes stay.
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>
#include <array>

#include "export/HistoryExport.h"
#include "trend/TrendHistory.h"

class QLabel;
class QPushButton;
class QwtPlot;
class QwtPlotCurve;
class QwtPlotMarker;
class QwtPlotTextLabel;

namespace varnel {

class PageContext;

class TrendView : public QWidget {
    Q_OBJECT
public:
    explicit TrendView(const PageContext& context, QWidget* parent = nullptr);
    ~TrendView() override;
    QSize sizeHint() const override;

    // Reads the instrument's reports in the range (texts as the pickers give
    // them; empty: the query's default) once and shows them, the axis fitted
    // to the reports. A failed query is logged and shows empty charts;
    // returns false.
    bool load(const QString& productId, const QString& start, const QString& end);
    // Shows a history already read.
    void setHistory(trend::TrendHistory history);
    const trend::TrendHistory& history() const { return m_history; }

    // The time shown, in milliseconds since the epoch.
    double visibleFrom() const { return m_from; }
    double visibleTo() const { return m_to; }
    // Shows [from, to], kept inside the history's range and at least a minute wide.
    void setVisibleRange(double from, double to);
    // Narrows (factor < 1) or widens the shown time around `centerMs`, which
    // keeps its place on the axis (unless the window reaches an end of the
    // range); never narrower than a minute nor wider than the range.
    void zoom(double factor, double centerMs);
    // Moves the shown time by `deltaMs`.
    void pan(double deltaMs);
    // All reports again, as on opening (the whole range without reports).
    void resetRange();

    // The report nearest to `timeMs` as the table writes it: time, level,
    // liquid height, pressure, temperature, weight. Empty without reports.
    QString hoverText(double timeMs) const;

    // The tank's name for the picture's title ("-" without one).
    void setInstrumentName(const QString& name);
    // "<name>  ID: <product id>  <from> — <to>": the picture's title, with
    // the time shown.
    QString pictureTitle() const;
    // "导出图片": the charts as a PNG on the desktop under the timestamp name.
    void export_image();
    // Writes the charts' picture, the title above them, to `filePath` (its
    // suffix replaced by .png).
    ExportOutcome writeImage(const QString& filePath);

    QPushButton* exportButton() const { return m_exportButton; }
    QwtPlot* chart(int quantity) const { return m_charts[quantity].plot; }
    QwtPlotCurve* curve(int quantity) const { return m_charts[quantity].line; }
    QwtPlotCurve* alarmMarks(int quantity) const { return m_charts[quantity].alarms; }
    QList<QwtPlotMarker*> thresholdLines(int quantity) const;
    QLabel* hoverLabel() const { return m_hoverLabel; }
    QWidget* chartArea() const { return m_chartArea; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Chart {
        QwtPlot* plot = nullptr;
        QwtPlotCurve* line = nullptr;
        QwtPlotCurve* alarms = nullptr;
        QwtPlotMarker* low = nullptr;
        QwtPlotMarker* high = nullptr;
        QwtPlotMarker* cursor = nullptr;
        QwtPlotTextLabel* empty = nullptr;
    };

    void buildChart(int quantity);
    void setValueScales();
    void alignValueAxes();
    // Thins the series to the shown time and the canvas width and repaints.
    void refresh();
    // The axis fitted to the reports.
    void showData();
    // The report drawn within the hover radius of a canvas point, or -1.
    int reportNear(int quantity, const QPoint& canvasPos) const;
    void showHover(int quantity, const QPoint& canvasPos);
    QImage titledPicture() const;
    void hideHover();
    int canvasWidth() const;
    double timeAt(int quantity, int x) const;

    const PageContext& m_context;
    std::array<Chart, trend::kQuantities> m_charts;
    QWidget* m_chartArea = nullptr;
    QPushButton* m_exportButton = nullptr;
    QLabel* m_hoverLabel = nullptr;
    trend::TrendHistory m_history;
    QString m_instrumentName;
    double m_rangeFrom = 0; // the history's range, ms
    double m_rangeTo = 0;
    double m_from = 0; // shown, ms
    double m_to = 0;
    // Dragging: where the press was and what was shown then.
    bool m_dragging = false;
    int m_dragX = 0;
    double m_dragFrom = 0;
    double m_dragTo = 0;
};

} // namespace varnel
