#pragma once
// The small dialogs' fields as tests reach them, and the answers a user gives them.

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QString>

#include "ui/dialogs.h"

namespace korvel {

struct DndDialogAccess {
    static QComboBox* length(DndDialog& d) { return d.length_; }
    static QLineEdit* reason(DndDialog& d) { return d.reason_; }
};

struct SettingsDialogAccess {
    static QCheckBox* alarm_on_soft(SettingsDialog& d) { return d.alarm_on_soft_; }
    static QComboBox* theme(SettingsDialog& d) { return d.theme_; }
    static QFontComboBox* font(SettingsDialog& d) { return d.font_; }
    static QSpinBox* font_size(SettingsDialog& d) { return d.font_size_; }
    static QSpinBox* refresh(SettingsDialog& d) { return d.refresh_; }
};

namespace test {

// Picks the length `preset`, types `reason` after what the field holds and presses OK.
void answer_dnd_dialog(DndDialog& dialog, const QString& preset, const QString& reason);

} // namespace test
} // namespace korvel
