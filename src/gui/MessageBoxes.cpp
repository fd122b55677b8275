#include "gui/MessageBoxes.h"

#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <memory>

namespace varnel::boxes {

namespace {

Runner& currentRunner()
{
    static Runner runner;
    return runner;
}

QMessageBox* plainBox(QWidget* parent, const QString& title, const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, parent);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    return box;
}

} // namespace

void setRunner(Runner runner)
{
    currentRunner() = std::move(runner);
}

void runBox(QMessageBox& box)
{
    if (currentRunner())
        currentRunner()(box);
    else
        box.exec();
}

void inform(QWidget* parent, const QString& title, const QString& text)
{
    std::unique_ptr<QMessageBox> box(plainBox(parent, title, text));
    box->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    runBox(*box);
}

bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& detail)
{
    std::unique_ptr<QMessageBox> box(plainBox(parent, title, text));
    if (!detail.isEmpty()) {
        box->setInformativeText(detail);
        // One line, as wide as it needs: the box would wrap it into a narrow column.
        if (auto* line = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            line->setWordWrap(false);
    }
    QPushButton* yes = box->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    runBox(*box);
    return box->clickedButton() == yes;
}

void notice(QWidget* parent, const QString& baseDir, const QString& text)
{
    std::unique_ptr<QMessageBox> box(plainBox(parent, QStringLiteral("提示"), text));
    box->setIconPixmap(QPixmap(baseDir + QStringLiteral("/static/image/notice.png")));
    box->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    runBox(*box);
}

void success(QWidget* parent, const QString& baseDir, const QString& text)
{
    std::unique_ptr<QMessageBox> box(plainBox(parent, QStringLiteral("消息"), text));
    box->setIconPixmap(QPixmap(baseDir + QStringLiteral("/static/image/success.png")));
    box->setWindowFlags(box->windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
    box->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    runBox(*box);
}

} // namespace varnel::boxes
