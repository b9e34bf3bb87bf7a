#pragma once
// The one way in which widgets show text that comes from the server or the user: as plain
// text, never as HTML, and never with a link to follow. Tooltips: core/plain_text.h.

#include <QMessageBox>
#include <QString>

class QLabel;
class QWidget;

namespace korvel {

// Shows a modal message box with `text` as plain text.
void message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                 const QString& text);

// Makes `label` show its text as plain text, with no link to open.
QLabel* plain_label(QLabel* label);

// plain_label for every label below `root` (the labels of Qt's own dialogs).
void plain_labels(QWidget* root);

} // namespace korvel
