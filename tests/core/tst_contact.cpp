// The contact state: when the program is out of contact, and the texts that say so.

#include <chrono>
#include <vector>

#include <QTest>

#include "core/contact.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace korvel {

// Drives a ContactState by hand with made-up moments, so nothing sleeps and no server is involved.
// Qt Test runs the private slots as separate tests, and each builds its own state.
class TestContact : public QObject {
    Q_OBJECT

private slots:
    void follows_polls_and_the_clock()
    {
        const QDateTime login(QDate(2026, 3, 1), QTime(8, 15, 30));
        const auto zero = std::chrono::steady_clock::time_point{};
        // A Moment pairs a steady-clock point with a wall-clock time. Both advance by the same
        // seconds from the login, so at(20s) reads 08:15:50.
        const auto at = [&](std::chrono::seconds after) {
            return Moment{zero + after, login.addSecs(after.count())};
        };
        ContactState contact(at(0s));
        enum class Step { Succeeded, Failed, Check };
        // `change`, `lost`, `since` and `reason` are what must hold after the step. On a Failed
        // row `reason` is also the input.
        struct Case {
            const char* what;
            Step step;
            std::chrono::seconds when;
            ContactChange change;
            bool lost;
            QString since;
            QString reason;
        };
        const QString refused = u"Kan inte nå servern: Connection refused"_s;
        const QString slow = u"servern har inte svarat på över 40 s"_s;
        // The rows share one ContactState, so each starts from what the row before left behind and
        // their order matters. The times need not rise: the check at 500s is followed by a success
        // at 35s.
        const std::vector<Case> cases = {
            {"within the allowance",
             Step::Check,
             40s,
             ContactChange::None,
             false,
             u"08:15:30"_s,
             {}},
            {"a success", Step::Succeeded, 20s, ContactChange::None, false, u"08:15:50"_s, {}},
            {"a failed poll", Step::Failed, 25s, ContactChange::Lost, true, u"08:15:50"_s, refused},
            {"failing again", Step::Failed, 30s, ContactChange::None, true, u"08:15:50"_s,
             u"HTTP 503"_s},
            {"the clock while lost", Step::Check, 500s, ContactChange::None, true, u"08:15:50"_s,
             u"HTTP 503"_s},
            {"back", Step::Succeeded, 35s, ContactChange::Regained, false, u"08:16:05"_s, {}},
            {"just inside", Step::Check, 75s, ContactChange::None, false, u"08:16:05"_s, {}},
            {"a poll that never ends", Step::Check, 76s, ContactChange::Lost, true, u"08:16:05"_s,
             slow},
            {"back again", Step::Succeeded, 80s, ContactChange::Regained, false, u"08:16:50"_s, {}},
        };
        for (const Case& c : cases) {
            ContactChange change = ContactChange::None;
            switch (c.step) {
            case Step::Succeeded:
                change = contact.succeeded(at(c.when));
                break;
            case Step::Failed:
                // A failure carries no time, so the row's `when` goes unused and `since` stays at
                // the last success, 08:15:50.
                change = contact.failed(c.reason);
                break;
            case Step::Check:
                // The allowance is inclusive. After the success at 35s, a check at 75s is exactly
                // 40 s later and keeps contact, while 76s makes 41 s and loses it.
                change = contact.check(at(c.when), 40s);
                break;
            }
            QVERIFY2(change == c.change, c.what);
            QVERIFY2(contact.lost() == c.lost, c.what);
            QVERIFY2(contact.since().toString(u"HH:mm:ss"_s) == c.since, c.what);
            QVERIFY2(contact.reason() == c.reason, c.what);
        }
    }

    void texts()
    {
        // Two seconds before midnight: one second later is the same day and the bar shows only the
        // time, three seconds later is 2 March and the date is added.
        const QDateTime since(QDate(2026, 3, 1), QTime(23, 59, 58));
        const auto zero = std::chrono::steady_clock::time_point{};
        ContactState contact(Moment{zero, since});
        contact.failed(u"Servern svarar med en omdirigering till https://x. Ange den adressen "
                       u"som Server-URL."_s);
        QCOMPARE(no_contact_tooltip(contact),
                 u"Korvel – ingen kontakt med servern sedan 23:59:58\n"
                 u"Servern svarar med en omdirigering till https://x. Ange den adressen som "
                 u"Server-URL."_s);
        // This reason already ends with a full stop and gets no second one; "HTTP 500" below has
        // none and gains it.
        QCOMPARE(no_contact_bar_text(contact, since.addSecs(1)),
                 u"Ingen kontakt med servern sedan 23:59:58: Servern svarar med en omdirigering "
                 u"till https://x. Ange den adressen som Server-URL. Visar senast kända läge."_s);
        contact.failed(u"HTTP 500"_s);
        QCOMPARE(no_contact_bar_text(contact, since.addSecs(3)),
                 u"Ingen kontakt med servern sedan 2026-03-01 23:59:58: HTTP 500. Visar senast "
                 u"kända läge."_s);
        // A server's 2 MB error text is cut for the tooltip and the bar.
        contact.failed(QString(2'000'000, u'x'));
        QVERIFY(no_contact_tooltip(contact).size() < 1000);
        QVERIFY(no_contact_tooltip(contact).endsWith(u"…"_s));
        QVERIFY(no_contact_bar_text(contact, since.addSecs(3)).size() < 1000);
        // Both values fit twice the interval plus ten seconds: 2·15+10 = 40 and 2·5+10 = 20.
        QCOMPARE(contact_allowance(15), 40s);
        QCOMPARE(contact_allowance(5), 20s);
    }
};

} // namespace korvel

QTEST_GUILESS_MAIN(korvel::TestContact)
#include "tst_contact.moc"
