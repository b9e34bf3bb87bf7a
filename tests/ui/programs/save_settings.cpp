// The settings dialog's OK again and again, alternating between two sets of values, until it
// is killed; a line on standard output after each save. For the test of a kill at any moment
// of the write.

#include <cstdio>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

#include "ui/dialogs.h"

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    korvel::SettingsDialog dialog;
    auto* alarm = dialog.findChild<QCheckBox*>(u"alarm_on_soft"_s);
    auto* theme = dialog.findChild<QComboBox*>(u"theme"_s);
    auto* size = dialog.findChild<QSpinBox*>(u"font_size"_s);
    auto* refresh = dialog.findChild<QSpinBox*>(u"refresh"_s);
    if (alarm == nullptr || theme == nullptr || size == nullptr || refresh == nullptr) {
        return 2;
    }
    for (bool second = false;; second = !second) {
        alarm->setChecked(second);
        theme->setCurrentIndex(theme->findData(second ? u"dark"_s : u"light"_s));
        size->setValue(second ? 12 : 9);
        refresh->setValue(second ? 60 : 30);
        if (!dialog.save()) {
            return 1;
        }
        std::puts(second ? "second" : "first");
        std::fflush(stdout);
    }
}
