#pragma once
// Answers the operator's message boxes in a test: records each box's title,
// text and buttons, and clicks the button named by the next planned answer
// ("确定" when none is planned).
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include "gui/MessageBoxes.h"

namespace varnel::test {

struct SeenBox {
    QString title;
    QString text;
    QStringList buttons;
};

class BoxRecorder {
public:
    explicit BoxRecorder(QStringList answers = {}) : m_answers(std::move(answers))
    {
        boxes::setRunner([this](QMessageBox& box) {
            SeenBox seen{box.windowTitle(), box.text(), {}};
            for (QAbstractButton* b : box.buttons())
                seen.buttons << b->text();
            seen_.append(seen);
            const QString answer = m_answers.isEmpty() ? QStringLiteral("确定") : m_answers.takeFirst();
            for (QAbstractButton* b : box.buttons())
                if (b->text() == answer) {
                    b->click();
                    return;
                }
        });
    }
    ~BoxRecorder() { boxes::setRunner({}); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    // The texts of the boxes seen so far.
    QStringList texts() const
    {
        QStringList out;
        for (const SeenBox& b : seen_)
            out << b.text;
        return out;
    }
    const QList<SeenBox>& seen() const { return seen_; }
    void answer(const QString& next) { m_answers << next; }

private:
    QStringList m_answers;
    QList<SeenBox> seen_;
};

} // namespace varnel::test
