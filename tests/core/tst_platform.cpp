// What the program settles with the operating system before it starts.

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QTest>

#include "platform/platform.h"

class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void prepare_process()
    {
        const QByteArray own_home = qgetenv("HOME");
        QVERIFY(qunsetenv("HOME"));
        QVERIFY(korvel::platform::prepare_process());
        // Without HOME the files would go under "/.config": the user database names the home.
        const passwd* entry = ::getpwuid(::getuid());
        QVERIFY(entry != nullptr);
        QCOMPARE(qgetenv("HOME"), QByteArray(entry->pw_dir));
        QVERIFY(qputenv("HOME", own_home));

        // No core dump, which would hold the token.
        rlimit core{};
        QCOMPARE(::getrlimit(RLIMIT_CORE, &core), 0);
        QCOMPARE(core.rlim_cur, rlim_t(0));
        QCOMPARE(core.rlim_max, rlim_t(0));
    }
};

QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
