#pragma once
// Keeps the mouse wheel from changing an editor the operator has not chosen:
// drop-downs and spin boxes take focus only from a click (or Tab), and a
// wheel turned over one without focus scrolls the view around it instead,
// as it does over any other cell.
class QWidget;

namespace varnel::wheel_guard {

// Guards every drop-down and spin box below `root` (the editors of a table
// live in its viewport).
void guardEditors(QWidget* root);

} // namespace varnel::wheel_guard
