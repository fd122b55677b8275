// The pager: its control row, what each control sends, and how navigate()
// turns a signal into a reload, a notice box or an error-log line.
#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "BoxAnswers.h"
#include "gui/Page_Obj.h"
#include "log/ErrorLog.h"
#include "support/TempProgramDir.h"

using namespace varnel;

class PagerTest : public QObject {
    Q_OBJECT
private slots:
    void controlsSendTheirActionAndPage();
    void totalIsReadBackFromItsLabel();
    void currentPageStandsOut();
    void exportOptionAddsTheExportControl();
    void navigateReloadsNoticesOrLogs();
};

void PagerTest::controlsSendTheirActionAndPage()
{
    Page_Obj pager;
    pager.setPageController(7);
    pager.curPage()->setText(QStringLiteral("4"));
    pager.skipPage()->setText(QStringLiteral("x2"));
    QSignalSpy spy(&pager, &Page_Obj::control_signal);
    const QList<QPair<QString, QStringList>> expected{
        {"首页", {"home", "4"}},  {"<上一页", {"pre", "4"}},   {"下一页>", {"next", "4"}},
        {"尾页", {"final", "4"}}, {"确定", {"confirm", "x2"}},
    };
    for (const auto& e : expected) {
        QPushButton* b = pager.control(e.first);
        QVERIFY2(b, qPrintable(e.first));
        b->click();
        QCOMPARE(spy.takeFirst().at(0).toStringList(), e.second);
    }
    QVERIFY(!pager.control(QStringLiteral("导出数据")));
    QCOMPARE(pager.curPage()->text(), QStringLiteral("4")); // the pager never moves itself
}

void PagerTest::totalIsReadBackFromItsLabel()
{
    for (int total : {0, 1, 12, 4000}) {
        Page_Obj pager;
        pager.setPageController(total);
        QCOMPARE(pager.totalPage()->text(), QStringLiteral("共%1页").arg(total));
        QCOMPARE(pager.showTotalPage(), total);
        QCOMPARE(pager.curPage()->text(), QStringLiteral("1"));
    }
}

void PagerTest::currentPageStandsOut()
{
    Page_Obj pager;
    pager.setPageController(5);
    for (QLabel* label : {pager.curPage(), pager.totalPage()})
        label->ensurePolished();
    QVERIFY(pager.curPage()->font().bold());
    QVERIFY(pager.curPage()->font().pixelSize() > pager.totalPage()->font().pixelSize() ||
            pager.curPage()->font().pointSizeF() > pager.totalPage()->font().pointSizeF());
    QVERIFY(!pager.totalPage()->font().bold());
    QCOMPARE(pager.curPage()->palette().color(QPalette::WindowText), QColor(0x1b, 0xb8, 0xce));
}

void PagerTest::exportOptionAddsTheExportControl()
{
    Page_Obj pager;
    pager.setPageController(2, true);
    QSignalSpy spy(&pager, &Page_Obj::control_signal);
    pager.control(QStringLiteral("导出数据"))->click();
    QCOMPARE(spy.takeFirst().at(0).toStringList(), (QStringList{"export", ""}));
}

void PagerTest::navigateReloadsNoticesOrLogs()
{
    test::TempProgramDir dir;
    ErrorLog log(dir.file("/log/error.log"));

    struct Case {
        const char* name;
        int total;
        const char* current;
        QStringList signal;
        QString curAfter;
        QList<int> reloads;
        QStringList notices;
        int errorLines;
    };
    const QList<Case> cases{
        {"next moves on", 3, "1", {"next", "1"}, "2", {2}, {}, 0},
        {"next on the last page", 3, "3", {"next", "3"}, "3", {}, {"已经是最后一页了"}, 0},
        {"final with nothing to show", 0, "1", {"final", "1"}, "0", {0}, {}, 0},
        {"pre on the first page", 3, "1", {"pre", "1"}, "1", {}, {"已经是第一页了"}, 0},
        {"jump out of range", 3, "2", {"confirm", "9"}, "2", {}, {"跳转页码超出范围"}, 0},
        {"jump of letters", 3, "2", {"confirm", "ab"}, "2", {}, {"请输入页码"}, 1},
        {"empty jump", 3, "2", {"confirm", ""}, "2", {}, {"请输入页码"}, 1},
    };
    for (const Case& c : cases) {
        Page_Obj pager;
        pager.setPageController(c.total);
        pager.curPage()->setText(QString::fromUtf8(c.current));
        test::BoxAnswers boxes;
        QList<int> reloads;
        const int linesBefore = dir.readLines("/log/error.log").size();
        Page_Obj::navigate(&pager, c.signal, &log, dir.path(), [&](int page) { reloads << page; });
        for (const test::SeenBox& box : boxes.seen) {
            QCOMPARE(box.title, QStringLiteral("提示"));
            QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")});
        }
        QVERIFY2(reloads == c.reloads, c.name);
        QVERIFY2(boxes.texts() == c.notices, c.name);
        QVERIFY2(pager.curPage()->text() == c.curAfter, c.name);
        QVERIFY2(dir.readLines("/log/error.log").size() - linesBefore == c.errorLines, c.name);
    }
}

QTEST_MAIN(PagerTest)
#include "test_pager.moc"
