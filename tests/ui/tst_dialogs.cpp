// The acknowledgement prompt, the do-not-disturb dialog and the settings dialog, driven
// as a user would, with the settings store in this process's own home.

#include <optional>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QtTest>

#include "core/settings.h"
#include "support/dialog_answers.h"
#include "support/on_shown.h"
#include "support/saved_files.h"
#include "support/widgets.h"
#include "ui/dialogs.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

using test::dialog_button;
using test::OnShown;
using test::settings_store;

// The labels of a form's rows, top to bottom; a row without label reads as "".
QStringList row_labels(const QWidget& dialog)
{
    // The cast is null when the dialog's top layout is of another kind or missing. The marker text
    // then shows up in the failed comparison of the caller, instead of a crash on a null form.
    const auto* form = qobject_cast<QFormLayout*>(dialog.layout());
    if (form == nullptr) {
        return {u"(no form layout)"_s};
    }
    QStringList labels;
    for (int row = 0; row < form->rowCount(); ++row) {
        // itemAt() gives null for a row whose widget spans both columns, since nothing sits in the
        // label role there. Such a row must still add an entry, otherwise the rows after it would
        // move up in the list that callers compare.
        const QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
        const auto* label = item != nullptr ? qobject_cast<QLabel*>(item->widget()) : nullptr;
        labels << (label != nullptr ? label->text() : QString());
    }
    return labels;
}

// A family that the font box offers, that it does not start with and that is a family of its
// own (not an alias such as "Serif"); empty when there is none.
QString another_family()
{
    // The box serves only to ask which families exist and which one a fresh font box starts on; it
    // is not shown. The walk goes from the last entry up, and the first family that passes the
    // check is taken.
    QFontComboBox probe;
    const QString start = probe.currentFont().family();
    for (int i = probe.count() - 1; i >= 0; --i) {
        const QString family = probe.itemText(i);
        // The family is set and read back because the box may settle on another name than the one
        // asked for. A family that comes back changed would fail the later comparisons with the
        // stored name, whatever the dialog does.
        probe.setCurrentFont(QFont(family));
        if (family != start && probe.currentFont().family() == family) {
            return family;
        }
    }
    return {};
}

} // namespace

// Each private slot is one test, and a slot with the suffix _data fills the rows that its namesake
// then runs through, one call per row. Tests that run a modal dialog arm an OnShown first, because
// exec() and ask_ack_comment() do not return until the dialog is closed; the lambda does the
// user's part in the meantime. The tests share one settings store, so each relies on init() for
// its starting point.
class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before every data row. The tests
    // that expect default values, or no keys at all, depend on the empty store it leaves.
    void init()
    {
        QSettings file = settings_store();
        file.clear();
        file.sync();
    }

    void ack_comment_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("expect_comment");
        QTest::addColumn<QString>("expected");
        QTest::newRow("trimmed") << u"  byter disk \t"_s << true << true << u"byter disk"_s;
        QTest::newRow("blank is empty") << u"   "_s << true << true << QString();
        QTest::newRow("nothing typed") << QString() << true << true << QString();
        // The expected text of this row is not compared, since a cancelled prompt gives no comment
        // to compare with.
        QTest::newRow("cancel") << u"text"_s << false << false << QString();
    }

    void ack_comment()
    {
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QFETCH(bool, expect_comment);
        QFETCH(QString, expected);

        // These are filled by the lambda and compared after the prompt has closed, because a
        // failing QCOMPARE inside the lambda would only return from the lambda. The start text and
        // the echo mode begin with values that the test does not expect, so they can't match by
        // accident if the lambda leaves them alone.
        QString title;
        QString label;
        QString start_text = u"(unset)"_s;
        QLineEdit::EchoMode echo = QLineEdit::NoEcho;
        OnShown<QInputDialog> answer([&](QInputDialog* prompt) {
            title = prompt->windowTitle();
            label = prompt->labelText();
            start_text = prompt->textValue();
            echo = prompt->textEchoMode();
            prompt->setTextValue(typed);
            ok ? prompt->accept() : prompt->reject();
        });
        const std::optional<QString> comment = ask_ack_comment(nullptr, u"Disk /var"_s);

        QVERIFY(answer.done());
        QCOMPARE(title, u"Kvittera larm"_s);
        QCOMPARE(label, u"Kvittera Disk /var.\nKommentar (valfri):"_s);
        QCOMPARE(start_text, QString());
        QCOMPARE(echo, QLineEdit::Normal);
        // An accepted prompt with blank text and a cancelled one must stay distinct: the first
        // gives an optional that holds an empty string, the second gives an empty optional. Three
        // spaces and OK thus yield "", not nullopt.
        QCOMPARE(comment.has_value(), expect_comment);
        if (comment) {
            QCOMPARE(*comment, expected);
        }
    }

    void dnd_dialog_layout()
    {
        DndDialog dialog(u"core-sw-01"_s);
        QCOMPARE(dialog.windowTitle(), u"Stör ej – core-sw-01"_s);
        // The last row has no label, which row_labels() reports as an empty string.
        QCOMPARE(row_labels(dialog), (QStringList{u"Längd"_s, u"Anledning (valfri)"_s, QString()}));

        QComboBox* length = DndDialogAccess::length(dialog);
        QStringList labels;
        for (int i = 0; i < length->count(); ++i) {
            labels << length->itemText(i);
        }
        QCOMPARE(labels, (QStringList{u"1 timme"_s, u"4 timmar"_s, u"8 timmar"_s, u"24 timmar"_s,
                                      u"Tills vidare"_s}));
        QCOMPARE(length->currentIndex(), 0);
        QCOMPARE(dialog.minutes(), std::optional<int>(60));
        QCOMPARE(DndDialogAccess::reason(dialog)->text(), QString());
    }

    void dnd_dialog_values_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("minutes"); // 0: none
        QTest::addColumn<QString>("reason");
        // The minutes are the hours of the preset times 60, so 4 timmar gives 240 and 24 timmar
        // gives 1440.
        QTest::newRow("4 timmar") << u"4 timmar"_s << u"Servicefönster"_s << 240
                                  << u"Servicefönster"_s;
        QTest::newRow("24 timmar") << u"24 timmar"_s << QString() << 1440 << QString();
        QTest::newRow("until further") << u"Tills vidare"_s << u"  flytt  "_s << 0 << u"flytt"_s;
        QTest::newRow("blank reason") << u"8 timmar"_s << u" \t "_s << 480 << QString();
    }

    void dnd_dialog_values()
    {
        QFETCH(QString, preset);
        QFETCH(QString, typed);
        QFETCH(int, minutes);
        QFETCH(QString, reason);

        DndDialog dialog(u"Ping"_s);
        OnShown<DndDialog> answer(
            [&](DndDialog* shown) { test::answer_dnd_dialog(*shown, preset, typed); });
        // exec() runs its own event loop until the lambda has closed the dialog. The dialog lives
        // on this stack frame, so its minutes and reason can still be read afterwards.
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(answer.done());
        // The 0 in the column is turned back into nullopt here; "Tills vidare" must give no value
        // at all, not a length of zero.
        QCOMPARE(dialog.minutes(), minutes == 0 ? std::nullopt : std::optional<int>(minutes));
        QCOMPARE(dialog.reason(), reason);
    }

    void dnd_dialog_cancel()
    {
        DndDialog dialog(u"Ping"_s);
        OnShown<DndDialog> answer(
            [](DndDialog* shown) { dialog_button(*shown, QDialogButtonBox::Cancel)->click(); });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(answer.done());
    }

    void settings_dialog_layout()
    {
        SettingsDialog dialog;
        QCOMPARE(dialog.windowTitle(), u"Inställningar – Korvel GUI"_s);
        QCOMPARE(row_labels(dialog),
                 (QStringList{u"Larmtröskel"_s, u"Ljud"_s, QString(), u"Utseende"_s, u"Font"_s,
                              u"Fontstorlek"_s, u"Uppdateringsintervall"_s, QString()}));
        // A sound for a new critical alarm unless the user says otherwise.
        QCOMPARE(SettingsDialogAccess::sound(dialog)->text(), u"Ljud vid nytt kritiskt larm"_s);
        QVERIFY(SettingsDialogAccess::sound(dialog)->isChecked());
        QCOMPARE(SettingsDialogAccess::sound_all(dialog)->text(), u"Alla nya larm"_s);
        QVERIFY(!SettingsDialogAccess::sound_all(dialog)->isChecked());
        QCOMPARE(SettingsDialogAccess::alarm_on_soft(dialog)->text(),
                 u"Larma redan vid mjuka larm (försök 1/3, innan mail skickas)"_s);
        QComboBox* theme = SettingsDialogAccess::theme(dialog);
        // Text and item data are joined so that one comparison covers the wording, the order and
        // the value behind each entry. The data matter beyond the screen: get_theme() returns the
        // same words, such as "dark" for Mörkt.
        QStringList entries;
        for (int i = 0; i < theme->count(); ++i) {
            entries << theme->itemText(i) + u"="_s + theme->itemData(i).toString();
        }
        QCOMPARE(entries,
                 (QStringList{u"Följ systemet=system"_s, u"Ljust=light"_s, u"Mörkt=dark"_s}));
        QSpinBox* size = SettingsDialogAccess::font_size(dialog);
        // A size of 0 means no size of its own, and the box shows words in its place.
        QCOMPARE(size->value(), 0);
        QCOMPARE(size->text(), u"Systemets standard"_s);
        QSpinBox* refresh = SettingsDialogAccess::refresh(dialog);
        QCOMPARE(refresh->minimum(), 5);
        // text() includes the suffix, so this checks both the default of 15 and the unit.
        QCOMPARE(refresh->text(), u"15 s"_s);
    }

    void settings_dialog_shows_stored_theme_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("dark") << u"dark"_s << u"Mörkt"_s;
        QTest::newRow("light") << u"light"_s << u"Ljust"_s;
        QTest::newRow("upper case reads lower") << u"DARK"_s << u"Mörkt"_s;
        QTest::newRow("unknown") << u"blue"_s << u"Följ systemet"_s;
        QTest::newRow("empty") << QString() << u"Följ systemet"_s;
    }

    void settings_dialog_shows_stored_theme()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        {
            // The value goes straight into the store, so that odd ones such as "DARK" and "blue"
            // are there exactly as the row has them. The block ends the life of the QSettings
            // object, which writes pending changes, before the dialog is built.
            QSettings file = settings_store();
            file.setValue(u"theme"_s, stored);
        }
        SettingsDialog dialog;
        QCOMPARE(SettingsDialogAccess::theme(dialog)->currentText(), shown);
    }

    void settings_dialog_clamps_stored_values()
    {
        // Both values lie above what the dialog offers. It shows the nearest allowed one, 300 for
        // 1000 and 24 for 40, and a save without any edit makes the getters return those.
        QVERIFY(set_refresh_seconds(1000));
        QVERIFY(set_font(QString(), 40));
        SettingsDialog dialog;
        QCOMPARE(SettingsDialogAccess::refresh(dialog)->value(), 300);
        QCOMPARE(SettingsDialogAccess::font_size(dialog)->value(), 24);
        QVERIFY(dialog.save());
        QCOMPARE(get_refresh_seconds(), 300);
        QCOMPARE(get_font_size(), 24);
    }

    void settings_dialog_ok_writes_all_five()
    {
        const QString family = another_family();
        if (family.isEmpty()) {
            QSKIP("the font box offers only one family here");
        }

        SettingsDialog dialog;
        QCOMPARE(SettingsDialogAccess::alarm_on_soft(dialog)->isChecked(), false);
        // Each value set here differs from what an empty store gives, for example 60 against 15
        // seconds, so a setting that was not written would show up as its default in the
        // comparisons below.
        OnShown<SettingsDialog> answer([&](SettingsDialog* shown) {
            SettingsDialogAccess::alarm_on_soft(*shown)->setChecked(true);
            QComboBox* theme = SettingsDialogAccess::theme(*shown);
            // findText() gives -1 if the entry is missing, which would leave the box without a
            // selection; the comparison with "dark" below would then fail.
            theme->setCurrentIndex(theme->findText(u"Mörkt"_s));
            SettingsDialogAccess::font(*shown)->setCurrentFont(QFont(family));
            SettingsDialogAccess::font_size(*shown)->setValue(11);
            SettingsDialogAccess::refresh(*shown)->setValue(60);
            dialog_button(*shown, QDialogButtonBox::Ok)->click();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(answer.done());
        // The test calls save() itself once exec() has returned Accepted, and checks its result
        // before reading anything back.
        QVERIFY(dialog.save());

        QCOMPARE(get_alarm_on_soft(), true);
        QCOMPARE(get_theme(), u"dark"_s);
        QCOMPARE(get_font_family(), family);
        QCOMPARE(get_font_size(), 11);
        QCOMPARE(get_refresh_seconds(), 60);
    }

    // Two check boxes map to one stored value. The second box counts only while the first is
    // ticked, so both rows with sound off expect the same result.
    void settings_dialog_sound_choices_data()
    {
        QTest::addColumn<bool>("sound");
        QTest::addColumn<bool>("all");
        QTest::addColumn<int>("stored");
        QTest::newRow("off") << false << false << int(AlarmSound::off);
        QTest::newRow("off, all ticked before") << false << true << int(AlarmSound::off);
        QTest::newRow("critical") << true << false << int(AlarmSound::critical);
        QTest::newRow("all") << true << true << int(AlarmSound::all);
    }

    void settings_dialog_sound_choices()
    {
        QFETCH(bool, sound);
        QFETCH(bool, all);
        QFETCH(int, stored);
        {
            SettingsDialog dialog;
            // The order matters for the row with all ticked before: on an empty store the sound
            // box starts ticked, so the second box is ticked first and the sound is then turned
            // off. The second box must end up disabled, and its tick must not turn the stored
            // value into anything but off.
            SettingsDialogAccess::sound_all(dialog)->setChecked(all);
            SettingsDialogAccess::sound(dialog)->setChecked(sound);
            QCOMPARE(SettingsDialogAccess::sound_all(dialog)->isEnabled(), sound);
            QVERIFY(dialog.save());
        }
        QCOMPARE(int(get_alarm_sound()), stored);
        // Shown as stored at the next opening.
        SettingsDialog again;
        // A tick that was set while the sound went off is not remembered: with off stored, the
        // second box comes back both unticked and disabled.
        QCOMPARE(SettingsDialogAccess::sound(again)->isChecked(), stored != int(AlarmSound::off));
        QCOMPARE(SettingsDialogAccess::sound_all(again)->isChecked(),
                 stored == int(AlarmSound::all));
        QCOMPARE(SettingsDialogAccess::sound_all(again)->isEnabled(),
                 stored != int(AlarmSound::off));
    }

    void settings_dialog_ok_writes_unchanged_values()
    {
        SettingsDialog dialog;
        const QString start_family = SettingsDialogAccess::font(dialog)->currentFont().family();
        // Nothing has been edited, yet save() writes every setting of the dialog, so defaults
        // become stored values. The font family, for one, is then fixed to the name the box
        // started on. A new setting in the dialog needs its key in the sorted list below.
        QVERIFY(dialog.save());
        QSettings file = settings_store();
        QStringList keys = file.allKeys();
        keys.sort();
        QCOMPARE(keys, (QStringList{u"alarm_on_soft"_s, u"alarm_sound"_s, u"font_family"_s,
                                    u"font_size"_s, u"refresh_seconds"_s, u"theme"_s}));
        QCOMPARE(get_font_family(), start_family);
        QCOMPARE(get_theme(), u"system"_s);
        QCOMPARE(get_refresh_seconds(), 15);
    }

    void settings_dialog_shows_stored_font()
    {
        const QString family = another_family();
        if (family.isEmpty()) {
            QSKIP("the font box offers only one family here");
        }
        // The values must be stored before the dialog is built, because the widgets are compared
        // right after construction with no further call to load them.
        QVERIFY(set_font(family, 13));
        QVERIFY(set_alarm_on_soft(true));
        SettingsDialog dialog;
        QCOMPARE(SettingsDialogAccess::font(dialog)->currentFont().family(), family);
        QCOMPARE(SettingsDialogAccess::font_size(dialog)->value(), 13);
        QCOMPARE(SettingsDialogAccess::alarm_on_soft(dialog)->isChecked(), true);
    }

    void settings_dialog_cancel_writes_nothing()
    {
        SettingsDialog dialog;
        OnShown<SettingsDialog> answer([](SettingsDialog* shown) {
            SettingsDialogAccess::refresh(*shown)->setValue(120);
            SettingsDialogAccess::alarm_on_soft(*shown)->setChecked(true);
            dialog_button(*shown, QDialogButtonBox::Cancel)->click();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(answer.done());
        // This holds only because init() emptied the store. It also shows that opening the dialog
        // writes nothing by itself.
        QCOMPARE(settings_store().allKeys(), QStringList());
    }

    // OK is one write: killed at any moment of it, the file holds the values before or the
    // values after, never a mixture, and keeps every other key. The half-written file that a
    // kill leaves beside it goes at the next start.
    void settings_dialog_ok_killed_at_any_moment()
    {
#if !defined(KORVEL_SAVE_SETTINGS_PROGRAM)
        QSKIP("the child program that saves in a loop is built for Linux only");
#else
        // The server address is a key that the dialog does not write, so it stands for every other
        // key that a save has to keep. In the INI format of QSettings, keys without a group stand
        // under [General].
        QVERIFY(test::write_file(test::settings_path(),
                                 "[General]\nserver_url=https://mon.example.se\n"));
        // A fixed seed gives the same series of save counts in each run, though the exact moment
        // of a kill still depends on timing.
        QRandomGenerator random(23);
        for (int kill = 0; kill < 40; ++kill) {
            QProcess child;
            child.start(QStringLiteral(KORVEL_SAVE_SETTINGS_PROGRAM), {});
            QVERIFY(child.waitForStarted(10000));
            // A kill after some saves, while the child is in its next one.
            const int saves = 1 + static_cast<int>(random.bounded(5));
            // Each full line from the child counts as one save. One read may bring several lines
            // or part of one, so the inner loop takes only complete lines and the count may pass
            // the goal: with a goal of 2, a burst of three lines ends the loop at 3.
            for (int saved = 0; saved < saves;) {
                QVERIFY2(child.waitForReadyRead(10000), child.readAllStandardError().constData());
                while (child.canReadLine()) {
                    child.readLine();
                    ++saved;
                }
            }
            child.kill();
            // The file is read only after the child is gone; otherwise it could change between the
            // comparisons below.
            QVERIFY(child.waitForFinished(10000));

            // The theme tells which of two sets the file should hold: dark, true, 12 and 60, or
            // light, false, 9 and 30. The other values must come from the same set, so dark
            // together with size 9 fails as a mixture. The next line rules out a third theme, such
            // as the default "system".
            const bool second = get_theme() == u"dark"_s;
            QCOMPARE(get_theme(), second ? u"dark"_s : u"light"_s);
            QCOMPARE(get_alarm_on_soft(), second);
            QCOMPARE(get_font_size(), second ? 12 : 9);
            QCOMPARE(get_refresh_seconds(), second ? 60 : 30);
            QCOMPARE(get_server_url(), u"https://mon.example.se"_s);
            // This does the clean-up of the next start by hand. The pattern and the Hidden flag
            // then catch any leftover whose name begins with that of the settings file, and only
            // the file itself may remain.
            remove_stale_temporaries();
            const QDir folder = QFileInfo(test::settings_path()).dir();
            QCOMPARE(folder.entryList({u"KorvelGUI.ini*"_s}, QDir::Files | QDir::Hidden),
                     QStringList{u"KorvelGUI.ini"_s});
        }
#endif
    }
};

} // namespace korvel

// The macro creates the application object before the tests run, which widgets need. The moc file
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(korvel::TestDialogs)
#include "tst_dialogs.moc"
