/*
 * Small modal forms: a comment for an acknowledgement, the length and reason of a do-not-disturb
 * period, and the program's settings. OK and Cancel only end a dialog with accepted or rejected;
 * the caller then reads the result through minutes() and reason(), or calls save(). SettingsDialog
 * fills its fields from the stored settings when it is built and writes them only in save(), so a
 * cancelled dialog changes nothing.
 */
#include "ui/dialogs.h"

#include <algorithm>
#include <vector>

#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QInputDialog>

#include "core/settings.h"
#include "ui/plain_text.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

// The label is what the user sees. The value is stored as item data: get_theme() is looked up by
// it and save() writes it.
struct ThemeChoice {
    QString label;
    QString value;
};

// Labels of THEME_CHOICES, in the same order.
const std::vector<ThemeChoice>& theme_choices()
{
    static const std::vector<ThemeChoice> choices = {{u"Följ systemet"_s, THEME_CHOICES.at(0)},
                                                     {u"Ljust"_s, THEME_CHOICES.at(1)},
                                                     {u"Mörkt"_s, THEME_CHOICES.at(2)}};
    return choices;
}

// The dialog is the parent of the buttons and deletes them.
QDialogButtonBox* ok_cancel_buttons(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

std::optional<QString> ask_ack_comment(QWidget* parent, const QString& target_name)
{
    QInputDialog prompt(parent);
    prompt.setWindowTitle(u"Kvittera larm"_s);
    prompt.setLabelText(QString(u"Kvittera "_s + target_name + u".\nKommentar (valfri):"_s));
    plain_labels(&prompt);
    // Cancel gives nullopt, while OK with an empty field gives an empty string. The caller must
    // keep the two apart, since the comment is optional. Text of spaces alone is trimmed to empty.
    if (prompt.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return prompt.textValue().trimmed();
}

DndDialog::DndDialog(const QString& target_name, QWidget* parent)
    : QDialog(parent), length_(new QComboBox(this)), reason_(new QLineEdit(this))
{
    setWindowTitle(QString(u"Stör ej – "_s + target_name));
    length_->setObjectName(u"length"_s);
    reason_->setObjectName(u"reason"_s);
    // The minutes become item data, which minutes() reads back.
    for (const auto& [label, minutes] : PRESETS) {
        length_->addItem(label, minutes);
    }
    length_->setCurrentIndex(0);

    auto* form = new QFormLayout(this);
    form->addRow(u"Längd"_s, length_);
    form->addRow(u"Anledning (valfri)"_s, reason_);
    form->addRow(ok_cancel_buttons(this));
}

std::optional<int> DndDialog::minutes() const
{
    // A preset of 0 comes back as nullopt, one of 60 as 60. With nothing selected the data also
    // reads as 0.
    const int minutes = length_->currentData().toInt();
    if (minutes == 0) {
        return std::nullopt;
    }
    return minutes;
}

QString DndDialog::reason() const
{
    return reason_->text().trimmed();
}

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent), alarm_on_soft_(new QCheckBox(
                           u"Larma redan vid mjuka larm (försök 1/3, innan mail skickas)"_s, this)),
      sound_(new QCheckBox(u"Ljud vid nytt kritiskt larm"_s, this)),
      sound_all_(new QCheckBox(u"Alla nya larm"_s, this)), theme_(new QComboBox(this)),
      font_(new QFontComboBox(this)), font_size_(new QSpinBox(this)), refresh_(new QSpinBox(this))
{
    setWindowTitle(u"Inställningar – Korvel GUI"_s);
    alarm_on_soft_->setObjectName(u"alarm_on_soft"_s);
    theme_->setObjectName(u"theme"_s);
    font_->setObjectName(u"font"_s);
    font_size_->setObjectName(u"font_size"_s);
    refresh_->setObjectName(u"refresh"_s);

    alarm_on_soft_->setChecked(get_alarm_on_soft());

    sound_->setObjectName(u"sound"_s);
    sound_all_->setObjectName(u"sound_all"_s);
    const AlarmSound sound = get_alarm_sound();
    sound_->setChecked(sound != AlarmSound::off);
    sound_all_->setChecked(sound == AlarmSound::all);
    // "All new alarms" widens the sound; without a sound it means nothing.
    sound_all_->setEnabled(sound_->isChecked());
    // Unticking the sound disables this box but leaves its tick, so that ticking the sound again
    // brings the old choice back. save() therefore looks at the sound box first: off wins over a
    // tick that is still set here.
    connect(sound_, &QCheckBox::toggled, sound_all_, &QCheckBox::setEnabled);

    for (const ThemeChoice& choice : theme_choices()) {
        theme_->addItem(choice.label, choice.value);
    }
    // findData() gives -1 for a stored theme that is not in the list; the first entry, which
    // follows the system, is then selected.
    theme_->setCurrentIndex(std::max(0, theme_->findData(get_theme())));

    const QString family = get_font_family();
    if (!family.isEmpty()) {
        font_->setCurrentFont(QFont(family));
    }

    // The special text stands in for the lowest value, so 0 is shown as the system's default. The
    // lower limit must stay 0 for that.
    font_size_->setRange(0, 24);
    font_size_->setSpecialValueText(u"Systemets standard"_s);
    font_size_->setValue(get_font_size());

    // The range goes before the value: a spin box starts at 0 to 99, and a stored 120 would be cut
    // to 99 if set first. A stored value outside 5 to 300 is moved to the nearest limit, and
    // save() then writes that.
    refresh_->setRange(5, 300);
    refresh_->setSuffix(u" s"_s);
    refresh_->setValue(get_refresh_seconds());

    auto* form = new QFormLayout(this);
    form->addRow(u"Larmtröskel"_s, alarm_on_soft_);
    form->addRow(u"Ljud"_s, sound_);
    form->addRow(QString(), sound_all_);
    form->addRow(u"Utseende"_s, theme_);
    form->addRow(u"Font"_s, font_);
    form->addRow(u"Fontstorlek"_s, font_size_);
    form->addRow(u"Uppdateringsintervall"_s, refresh_);
    form->addRow(ok_cancel_buttons(this));
}

bool SettingsDialog::save()
{
    // One write: a failure or a kill leaves the old values or the new ones, never a mixture.
    const AlarmSound sound = !sound_->isChecked()      ? AlarmSound::off
                             : sound_all_->isChecked() ? AlarmSound::all
                                                       : AlarmSound::critical;
    // The values go by position, so their order must follow what set_user_settings() takes. Its
    // result is passed on, for the caller to tell the user of a failure.
    return set_user_settings({alarm_on_soft_->isChecked(), theme_->currentData().toString(),
                              font_->currentFont().family(), font_size_->value(), refresh_->value(),
                              sound});
}

} // namespace korvel
