#pragma once
// Finding the buttons that a user would press.

#include <QDialogButtonBox>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace korvel::test {

// The first push button below `parent` that reads `text`; nullptr when there is none.
QPushButton* button_with_text(QWidget& parent, const QString& text);

// The button `which` of the dialog's button box; nullptr when it has none.
QPushButton* dialog_button(QWidget& dialog, QDialogButtonBox::StandardButton which);

} // namespace korvel::test
