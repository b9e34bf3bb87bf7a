#pragma once
// The small dialogs' fields, found by their object names, and the answers a user gives them.

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QString>

#include "support/widgets.h"
#include "ui/dialogs.h"

namespace korvel {

struct DndDialogAccess {
    static QComboBox* length(DndDialog& d) { return test::child_named<QComboBox>(d, "length"); }
    static QLineEdit* reason(DndDialog& d) { return test::child_named<QLineEdit>(d, "reason"); }
};

struct SettingsDialogAccess {
    static QCheckBox* alarm_on_soft(SettingsDialog& d)
    {
        return test::child_named<QCheckBox>(d, "alarm_on_soft");
    }
    static QCheckBox* sound(SettingsDialog& d) { return test::child_named<QCheckBox>(d, "sound"); }
    static QCheckBox* sound_all(SettingsDialog& d)
    {
        return test::child_named<QCheckBox>(d, "sound_all");
    }
    static QComboBox* theme(SettingsDialog& d) { return test::child_named<QComboBox>(d, "theme"); }
    static QFontComboBox* font(SettingsDialog& d)
    {
        return test::child_named<QFontComboBox>(d, "font");
    }
    static QSpinBox* font_size(SettingsDialog& d)
    {
        return test::child_named<QSpinBox>(d, "font_size");
    }
    static QSpinBox* refresh(SettingsDialog& d)
    {
        return test::child_named<QSpinBox>(d, "refresh");
    }
};

namespace test {

// Picks the length `preset`, types `reason` after what the field holds and presses OK.
void answer_dnd_dialog(DndDialog& dialog, const QString& preset, const QString& reason);

} // namespace test
} // namespace korvel
