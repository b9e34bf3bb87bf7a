// The single-instance guard: one instance per name, activation by a connection, leftovers.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTest>

#include "core/single_instance.h"
#include "platform/platform.h"

using namespace Qt::StringLiterals;

namespace {

// Where the guard puts the endpoint of `name` (a folder of this user's alone, outside the
// test's own folders).
QString socket_path(const QString& name)
{
    return korvel::platform::local_endpoint(name);
}

// A socket file as a crashed instance leaves it: bound, then closed without removal.
bool leave_stale_socket(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (native.size() >= qsizetype(sizeof(address.sun_path))) {
        return false;
    }
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return bound;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        name_ = u"korvel-test-%1"_s.arg(QLatin1StringView(QTest::currentTestFunction()));
        QLocalServer::removeServer(socket_path(name_));
    }

    void second_guard_activates_the_first()
    {
        korvel::SingleInstance first(name_);
        QSignalSpy activated(&first, &korvel::SingleInstance::activated);
        QVERIFY(first.acquire());

        for (int start = 1; start <= 3; ++start) {
            korvel::SingleInstance later(name_);
            QVERIFY(!later.acquire());
            // Once per start, never more.
            QTRY_COMPARE(activated.count(), start);
        }
    }

    void leftover_endpoint_does_not_block()
    {
        QVERIFY(leave_stale_socket(socket_path(name_)));
        QVERIFY(QFileInfo::exists(socket_path(name_)));

        korvel::SingleInstance first(name_);
        QSignalSpy activated(&first, &korvel::SingleInstance::activated);
        QVERIFY(first.acquire());
        // It listens under the same name: the next start finds it.
        korvel::SingleInstance second(name_);
        QVERIFY(!second.acquire());
        QTRY_COMPARE(activated.count(), 1);
    }

    void endpoint_is_owner_only()
    {
        korvel::SingleInstance guard(name_);
        QVERIFY(guard.acquire());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(socket_path(name_)).constData(), &info), 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        QCOMPARE(info.st_mode & (S_IRWXG | S_IRWXO), mode_t(0));
    }

    void release_frees_the_name()
    {
        korvel::SingleInstance first(name_);
        QSignalSpy activated(&first, &korvel::SingleInstance::activated);
        QVERIFY(first.acquire());
        first.release();
        first.release(); // nothing held: nothing happens

        korvel::SingleInstance second(name_);
        QVERIFY(second.acquire());
        korvel::SingleInstance third(name_);
        QVERIFY(!third.acquire());
        QCoreApplication::processEvents();
        QCOMPARE(activated.count(), 0);
    }

    void failing_to_listen_still_runs()
    {
        // A name in a folder that does not exist cannot be listened on.
        const QString unusable = QDir::tempPath() + u"/missing-folder/korvel"_s;
        korvel::SingleInstance first(unusable);
        QVERIFY(first.acquire());
        korvel::SingleInstance second(unusable);
        QVERIFY(second.acquire());
    }

private:
    QString name_;
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
