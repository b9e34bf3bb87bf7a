#pragma once
// Finding the buttons that a user would press and the fields a user fills in.

#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtGlobal>

namespace korvel::test {

// The first push button below `parent` that reads `text`; nullptr when there is none.
QPushButton* button_with_text(QWidget& parent, const QString& text);

// The button `which` of the dialog's button box; nullptr when it has none.
QPushButton* dialog_button(QWidget& dialog, QDialogButtonBox::StandardButton which);

// A menu's entries as a user reads them, a separator as "—".
QStringList entries_of(const QMenu& menu);

// Picks an entry as a user does with the keyboard, so that the menu closes and the entry's
// action runs after it; fails the test when there is no such entry.
void choose(QMenu* menu, const QString& text);

// The widget of type T with the object name `name` below `parent`. Never null: without one,
// the test program ends with a message naming it.
template <typename T>
T* child_named(const QWidget& parent, const char* name)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) {
        qFatal("no widget named \"%s\" below %s", name, parent.metaObject()->className());
    }
    return child;
}

} // namespace korvel::test
