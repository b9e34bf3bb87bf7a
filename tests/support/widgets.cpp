/*
 * Looks up widgets by what they show and drives menus through key events.
 */
#include "support/widgets.h"

#include <QAction>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace korvel::test {

QPushButton* button_with_text(QWidget& parent, const QString& text)
{
    for (QPushButton* candidate : parent.findChildren<QPushButton*>()) {
        if (candidate->text() == text) {
            return candidate;
        }
    }
    return nullptr;
}

QPushButton* dialog_button(QWidget& dialog, QDialogButtonBox::StandardButton which)
{
    auto* box = dialog.findChild<QDialogButtonBox*>();
    return box != nullptr ? box->button(which) : nullptr;
}

QStringList entries_of(const QMenu& menu)
{
    QStringList entries;
    for (const QAction* action : menu.actions()) {
        entries << (action->isSeparator() ? u"—"_s : action->text());
    }
    return entries;
}

void choose(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            // Return triggers the active entry, so the entry must be made active before the key is
            // sent.
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    }
    // Closes the menu before failing, since a menu left open would keep the nested event loop that
    // shows it running. QFAIL only returns from this function, so the caller carries on.
    menu->close();
    QFAIL(qPrintable(u"no entry "_s + text + u" in "_s + entries_of(*menu).join(u", "_s)));
}

} // namespace korvel::test
