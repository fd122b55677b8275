#include "gui/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace varnel::wheel_guard {

namespace {

class Guard : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto* editor = static_cast<QWidget*>(watched);
        if (editor->hasFocus())
            return false;
        // The view around it scrolls, as over any other cell.
        for (QWidget* w = editor->parentWidget(); w; w = w->parentWidget()) {
            if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
                QCoreApplication::sendEvent(area->viewport(), event);
                return true;
            }
        }
        event->ignore();
        return true;
    }
};

Guard* guard()
{
    static Guard* instance = new Guard; // lives as long as the process
    return instance;
}

void guardOne(QWidget* editor)
{
    editor->setFocusPolicy(Qt::StrongFocus);
    editor->removeEventFilter(guard());
    editor->installEventFilter(guard());
}

} // namespace

void guardEditors(QWidget* root)
{
    if (!root)
        return;
    for (QComboBox* combo : root->findChildren<QComboBox*>())
        guardOne(combo);
    for (QAbstractSpinBox* spin : root->findChildren<QAbstractSpinBox*>())
        guardOne(spin);
}

} // namespace varnel::wheel_guard
