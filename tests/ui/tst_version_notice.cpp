// The version notice: when it shows, what it says, and what its buttons do.

#include <QAbstractButton>
#include <QDesktopServices>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include "ui/version_notice.h"

using namespace Qt::StringLiterals;

namespace korvel {
// Gives the tests a way to client_version_ and download_button_, so they can choose the version
// the notice compares against and identify the button object itself, not just its label.
struct VersionNoticeAccess {
    static void set_client_version(VersionNotice& notice, const QString& version)
    {
        notice.client_version_ = version;
    }
    static QPushButton* download_button(VersionNotice& notice) { return notice.download_button_; }
};
} // namespace korvel

namespace {

// Stands in for the desktop's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by name through the meta-object system, so it has to stay a slot
    // of a Q_OBJECT class. Every call is appended, so a page opened twice shows up as two entries.
    void open(const QUrl& url) { opened << url; }
};

// Cuts the server's version out of the notice's text: from "… och servern har version 2.0.\n\n…"
// it returns "2.0". The wording must match the sentence that text_and_modality checks in full.
QString announced_version(const korvel::VersionNotice& notice)
{
    const QString text = notice.text();
    const QString marker = u" och servern har version "_s;
    const qsizetype start = text.indexOf(marker) + marker.size();
    // The full stop counts as the end only with the blank line after it, so the dot inside "2.0"
    // does not cut the version short.
    const qsizetype end = text.indexOf(u".\n\n"_s, start);
    return text.mid(start, end - start);
}

// Matches the whole label exactly and gives nullptr when no button has it.
QAbstractButton* button_with_text(korvel::VersionNotice& notice, const QString& text)
{
    for (QAbstractButton* button : notice.buttons()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

} // namespace

class TestVersionNotice : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so no row inherits an open
    // notice or the versions announced in an earlier one.
    void init()
    {
        window_ = std::make_unique<QWidget>();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        notice_ = new korvel::VersionNotice(window_.get());
        // A fixed client version keeps the expected texts and rows independent of the version
        // being built.
        korvel::VersionNoticeAccess::set_client_version(*notice_, u"1.0"_s);
    }

    // Deleting the window deletes the notice with it; notice_ is not usable again until the next
    // init sets it.
    void cleanup() { window_.reset(); }

    void construction()
    {
        QCOMPARE(notice_->windowTitle(), u"Olika versioner av Korvel"_s);
        QCOMPARE(notice_->icon(), QMessageBox::Information);
        QCOMPARE(notice_->textFormat(), Qt::PlainText);
        const QList<QAbstractButton*> buttons = notice_->buttons();
        QCOMPARE(buttons.size(), 2);
        QAbstractButton* download = button_with_text(*notice_, u"Öppna nedladdningssidan"_s);
        QAbstractButton* go_on = button_with_text(*notice_, u"Fortsätt"_s);
        QVERIFY(download != nullptr && go_on != nullptr);
        QCOMPARE(download, korvel::VersionNoticeAccess::download_button(*notice_));
        QCOMPARE(notice_->buttonRole(download), QMessageBox::AcceptRole);
        QCOMPARE(notice_->buttonRole(go_on), QMessageBox::RejectRole);
        // Fortsätt is both the default and the escape button, so neither Enter nor Escape opens
        // the download page by accident.
        QCOMPARE(notice_->defaultButton(), go_on);
        QCOMPARE(notice_->escapeButton(), go_on);
        QVERIFY(!notice_->isVisible());
    }

    void text_and_modality()
    {
        // The blanks must be gone from the text compared below. The call also has to return while
        // the notice is open, since a blocking exec() would keep the test from going on.
        notice_->check_version(u"  1.1 "_s);
        QVERIFY(notice_->isVisible());
        QCOMPARE(notice_->windowModality(), Qt::WindowModal);
        QCOMPARE(notice_->text(), u"GUI-klienten har version 1.0 och servern har version 1.1.\n\n"
                                  "Versionerna skiljer sig åt. Vill du öppna "_s
                                      + korvel::detail::download_host()
                                      + u" för att hämta en uppdaterad klient?\n\n"
                                        "Du kan också fortsätta med den nuvarande klienten."_s);
    }

    // Each step is a server version given to check_version, or "<fortsätt>" / "<escape>"
    // for the user's answer; after each step the notice shows the version expected, or is
    // hidden ("-").
    void sequences_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QStringList>("steps");
        // Needs one entry for each step, because sequences reads shown[i] for every steps[i].
        QTest::addColumn<QStringList>("shown");

        const QString own = u"1.0"_s;
        QTest::newRow("equal") << own << QStringList{u"1.0"_s} << QStringList{u"-"_s};
        QTest::newRow("different") << own << QStringList{u"2.0"_s} << QStringList{u"2.0"_s};
        QTest::newRow("different, polled again while shown")
            << own << QStringList{u"2.0"_s, u"2.0"_s} << QStringList{u"2.0"_s, u"2.0"_s};
        QTest::newRow("once, also after Fortsätt")
            << own << QStringList{u"2.0"_s, u"<fortsätt>"_s, u"2.0"_s, u"2.0"_s}
            << QStringList{u"2.0"_s, u"-"_s, u"-"_s, u"-"_s};
        QTest::newRow("once, also after Escape")
            << own << QStringList{u"2.0"_s, u"<escape>"_s, u"2.0"_s}
            << QStringList{u"2.0"_s, u"-"_s, u"-"_s};
        // Meeting the client's own version closes the notice but does not forget 2.0, which stays
        // announced.
        QTest::newRow("A, own, A") << own << QStringList{u"2.0"_s, u"1.0"_s, u"2.0"_s}
                                   << QStringList{u"2.0"_s, u"-"_s, u"-"_s};
        QTest::newRow("change while open")
            << own << QStringList{u"2.0"_s, u"3.0"_s} << QStringList{u"2.0"_s, u"3.0"_s};
        // 2.0 was already announced before 3.0 replaced it, so its return closes the notice
        // instead of bringing the old text back.
        QTest::newRow("back to a seen one while another shows")
            << own << QStringList{u"2.0"_s, u"3.0"_s, u"2.0"_s}
            << QStringList{u"2.0"_s, u"3.0"_s, u"-"_s};
        QTest::newRow("surrounding blanks")
            << own << QStringList{u" 1.0\t"_s} << QStringList{u"-"_s};
        QTest::newRow("blanks on a shown version")
            << own << QStringList{u"2.0"_s, u" 2.0 "_s} << QStringList{u"2.0"_s, u"2.0"_s};
        // "?", an empty string and blanks alone all mean that the server's version is not known;
        // an open notice stays as it is.
        QTest::newRow("no version changes nothing")
            << own << QStringList{u"2.0"_s, u"?"_s, u""_s, u"  "_s}
            << QStringList{u"2.0"_s, u"2.0"_s, u"2.0"_s, u"2.0"_s};
        // Unlike a real change to 3.0 and back, a "?" in between does not count as a change, so
        // 2.0 is still the current version and stays shown.
        QTest::newRow("no version, last one kept") << own << QStringList{u"2.0"_s, u"?"_s, u"2.0"_s}
                                                   << QStringList{u"2.0"_s, u"2.0"_s, u"2.0"_s};
        // Versions are compared as text, for difference only: 0.9 is announced though it is lower
        // than 1.0, and so is 1.0.0 though it could be read as equal.
        QTest::newRow("versions never ordered")
            << own << QStringList{u"0.9"_s, u"<fortsätt>"_s, u"1.0.0"_s}
            << QStringList{u"0.9"_s, u"-"_s, u"1.0.0"_s};
        QTest::newRow("markup shown as typed")
            << own << QStringList{u"<b>2</b> &amp;"_s} << QStringList{u"<b>2</b> &amp;"_s};
        // Without a known client version there is nothing to compare with, so no server version
        // opens the notice.
        QTest::newRow("client unknown") << u"?"_s << QStringList{u"2.0"_s} << QStringList{u"-"_s};
        QTest::newRow("client empty") << QString() << QStringList{u"2.0"_s} << QStringList{u"-"_s};
    }

    void sequences()
    {
        QFETCH(QString, client);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, shown);
        korvel::VersionNoticeAccess::set_client_version(*notice_, client);

        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QString& step = steps[i];
            if (step == u"<fortsätt>"_s) {
                QTest::mouseClick(button_with_text(*notice_, u"Fortsätt"_s), Qt::LeftButton);
            } else if (step == u"<escape>"_s) {
                // Sent to the notice itself, not to a button, so it tests the dialog's own
                // handling of Escape.
                QTest::keyClick(notice_, Qt::Key_Escape);
            } else {
                notice_->check_version(step);
            }
            // Names the failing step within the row; i counts from 0.
            const QString where = u"after step %1 (%2)"_s.arg(i).arg(step);
            if (shown[i] == u"-"_s) {
                QVERIFY2(!notice_->isVisible(), qPrintable(where));
            } else {
                QVERIFY2(notice_->isVisible(), qPrintable(where));
                QCOMPARE(announced_version(*notice_), shown[i]);
            }
        }
    }

    void buttons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("opens_page");
        QTest::newRow("download") << u"Öppna nedladdningssidan"_s << true;
        QTest::newRow("continue") << u"Fortsätt"_s << false;
    }

    void buttons()
    {
        QFETCH(QString, button);
        QFETCH(bool, opens_page);
        UrlCatcher browser;
        // Taken from the download address itself, so the handler catches that link whatever its
        // scheme and no real browser starts.
        const QString scheme = korvel::detail::download_url().scheme();
        QDesktopServices::setUrlHandler(scheme, &browser, "open");

        notice_->check_version(u"2.0"_s);
        QVERIFY(notice_->isVisible());
        QTest::mouseClick(button_with_text(*notice_, button), Qt::LeftButton);
        QVERIFY(!notice_->isVisible());
        // Compares the whole list: exactly one opening for the download button, none for Fortsätt.
        QCOMPARE(browser.opened,
                 opens_page ? QList<QUrl>{korvel::detail::download_url()} : QList<QUrl>{});
        QDesktopServices::unsetUrlHandler(scheme);
    }

private:
    std::unique_ptr<QWidget> window_;
    korvel::VersionNotice* notice_ = nullptr; // owned by window_
};

// Supplies main() with a QApplication, which widgets need. The .moc include below is required
// because the Q_OBJECT classes are defined in a .cpp file.
QTEST_MAIN(TestVersionNotice)
#include "tst_version_notice.moc"
