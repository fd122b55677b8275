#pragma once
// The operator's modal message boxes. Every box of the pages goes through
// runBox, so a test can answer boxes without a nested event loop.
#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace varnel::boxes {

// Shows a prepared box and returns once it is answered. The default runs it
// modally (exec); a test installs a runner that clicks one of its buttons.
using Runner = std::function<void(QMessageBox&)>;
void setRunner(Runner runner); // an empty runner restores the default
void runBox(QMessageBox& box);

// A box without icon with one "确定" button.
void inform(QWidget* parent, const QString& title, const QString& text);
// A box without icon with "确定" (accept) and "取消" (reject); true for "确定".
// A `detail` shows as a second line under the text.
bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& detail = QString());
// The pager's notice: title "提示", the picture static/image/notice.png.
void notice(QWidget* parent, const QString& baseDir, const QString& text);
// The export's success message: title "消息", static/image/success.png,
// kept on top with a close button.
void success(QWidget* parent, const QString& baseDir, const QString& text);

} // namespace varnel::boxes
