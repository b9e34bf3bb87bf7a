#pragma once
// The small dialogs: the acknowledgement prompt, do-not-disturb and the settings dialog.

#include <optional>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QString>

namespace korvel {

// Null when cancelled, else the comment trimmed (possibly empty).
std::optional<QString> ask_ack_comment(QWidget* parent, const QString& target_name);

class DndDialog final : public QDialog {
    Q_OBJECT
public:
    static inline const std::vector<std::pair<QString, int>> PRESETS = {
        {QStringLiteral("1 timme"), 60},
        {QStringLiteral("4 timmar"), 240},
        {QStringLiteral("8 timmar"), 480},
        {QStringLiteral("24 timmar"), 1440},
        {QStringLiteral("Tills vidare"), 0}};

    explicit DndDialog(const QString& target_name, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(DndDialog)

    // Null for a period without end.
    std::optional<int> minutes() const;
    QString reason() const;

private:
    QComboBox* length_;
    QLineEdit* reason_;
};

class SettingsDialog final : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(SettingsDialog)

    // False when the settings file could not be written (it then holds what it held).
    [[nodiscard]] bool save();

private:
    QCheckBox* alarm_on_soft_;
    QCheckBox* sound_;
    QCheckBox* sound_all_;
    QComboBox* theme_;
    QFontComboBox* font_;
    QSpinBox* font_size_;
    QSpinBox* refresh_;
};

} // namespace korvel
