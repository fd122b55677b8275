#pragma once
// Answers the operator's message boxes of a test (through boxes::setRunner)
// and keeps what each one showed. Boxes are answered with the buttons given
// at construction or queued by press(), in order, then with "确定".
#include <QAbstractButton>
#include <QMessageBox>
#include <QStringList>

#include "gui/MessageBoxes.h"

namespace varnel::test {

struct SeenBox {
    QString title;
    QString text;
    QStringList buttons;
    bool picture = false; // an icon picture is set
    Qt::WindowFlags flags;
    QString detail; // the line under the text (informative text)
};

class BoxAnswers {
public:
    explicit BoxAnswers(QStringList presses = {}) : m_presses(std::move(presses))
    {
        boxes::setRunner([this](QMessageBox& box) {
            SeenBox s{box.windowTitle(),          box.text(),        {},
                      !box.iconPixmap().isNull(), box.windowFlags(), box.informativeText()};
            for (QAbstractButton* b : box.buttons())
                s.buttons << b->text();
            seen << s;
            const QString wanted = m_presses.isEmpty() ? QStringLiteral("确定") : m_presses.takeFirst();
            for (QAbstractButton* b : box.buttons())
                if (b->text() == wanted) {
                    b->click();
                    return;
                }
        });
    }
    ~BoxAnswers() { boxes::setRunner({}); }
    BoxAnswers(const BoxAnswers&) = delete;
    BoxAnswers& operator=(const BoxAnswers&) = delete;

    void press(const QString& button) { m_presses << button; }
    QStringList texts() const
    {
        QStringList t;
        for (const SeenBox& s : seen)
            t << s.text;
        return t;
    }

    QList<SeenBox> seen;

private:
    QStringList m_presses;
};

} // namespace varnel::test
