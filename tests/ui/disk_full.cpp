// A login on a full disk: whatever the settings and token writes meet, the files they replace
// stay whole. Runs on a small file system of its own (tests/small_disk.sh).

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTest>

#include "core/settings.h"
#include "support/login_dialog_access.h"
#include "support/on_shown.h"
#include "support/saved_files.h"
#include "support/start_fixture.h"
#include "support/widgets.h"
#include "ui/login_dialog.h"

using namespace Qt::StringLiterals;

namespace {

using korvel::LoginDialogAccess;
using korvel::test::read_file;
using korvel::test::settings_path;

const QByteArray OLD_SETTINGS = "[General]\nserver_url=http://old.example.se:8460\n"
                                "refresh_seconds=30\ntheme=dark\nfont_family=DejaVu Sans\n"
                                "font_size=11\n";
const QString OLD_SERVER = u"http://old.example.se:8460"_s;
const QString OLD_TOKEN = u"kv_old_token_0123456789abcdef"_s;

// Fills the file system, then frees `bytes` of it again.
bool fill_leaving(const QString& folder, qint64 bytes)
{
    const QByteArray path = QFile::encodeName(folder + u"/filler"_s);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        return false;
    }
    const QByteArray block(4096, 'f');
    qint64 size = 0;
    // Adds up what was really written, as the last successful write may be shorter than a block.
    // The next one then fails with ENOSPC, the only ending accepted below.
    for (;;) {
        const ssize_t written = ::write(fd, block.constData(), static_cast<size_t>(block.size()));
        if (written <= 0) {
            break;
        }
        size += written;
    }
    // Cutting the filler's end gives the space back: a filler of 1048576 bytes with 8192 to free
    // shrinks to 1040384. A filler smaller than the request is emptied. The fsync makes a late
    // write error show here and not during the login.
    const bool ok = errno == ENOSPC && ::ftruncate(fd, std::max<qint64>(size - bytes, 0)) == 0
                    && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

class TestDiskFull : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Skipping here skips the whole test case, so login() never runs without the server that
        // init_test_case() makes.
        if (qEnvironmentVariableIsEmpty("KORVEL_SMALL_DISK")) {
            QSKIP("no small file system could be made (needs root or user namespaces)");
        }
        start_.init_test_case();
    }

    void login_data()
    {
        QTest::addColumn<qint64>("free");
        // The file system counts whole pages: each number of free pages up to what both
        // files take is every place where a write can meet the full disk.
        for (qint64 pages = 0; pages <= 4; ++pages) {
            QTest::addRow("%lld pages free", pages) << pages * 4096;
        }
        QTest::newRow("room enough") << qint64(64 * 1024);
    }

    void login()
    {
        QFETCH(qint64, free);
        start_.init();
        const QString disk = qEnvironmentVariable("KORVEL_SMALL_DISK");
        QFile::remove(disk + u"/filler"_s);
        QVERIFY(korvel::test::write_file(settings_path(), OLD_SETTINGS));
        const QByteArray old_token_file = korvel::detail::token_file(OLD_TOKEN, OLD_SERVER);
        QVERIFY(korvel::test::write_file(korvel::detail::token_path(), old_token_file));
        QVERIFY(fill_leaving(disk, free));

        korvel::LoginDialog dialog;
        dialog.show();
        const QString server = QString::fromStdString(start_.sim->base_url());
        LoginDialogAccess::server(dialog)->setText(server);
        LoginDialogAccess::username(dialog)->setText(u"admin"_s);
        LoginDialogAccess::password(dialog)->setText(u"admin-demo"_s);
        std::optional<QString> box;
        {
            const korvel::test::OnShown<QMessageBox> watcher([&](QMessageBox* shown) {
                box = shown->text();
                shown->accept();
            });
            QTest::mouseClick(korvel::test::dialog_button(dialog, QDialogButtonBox::Ok),
                              Qt::LeftButton);
            // The login runs off the GUI thread; its end is a box or the accepted dialog.
            QTRY_VERIFY_WITH_TIMEOUT(box || dialog.result() == QDialog::Accepted, 20000);
        }

        const QByteArray settings = read_file(settings_path());
        const QByteArray token = read_file(korvel::detail::token_path());
        // Each file is either as it was or wholly the new one; the login completes only when
        // both were written.
        if (settings != OLD_SETTINGS) {
            QCOMPARE(korvel::get_server_url(), server);
            QCOMPARE(korvel::get_refresh_seconds(), 30);
            QCOMPARE(korvel::get_theme(), u"dark"_s);
            QCOMPARE(korvel::get_font_family(), u"DejaVu Sans"_s);
            QCOMPARE(korvel::get_font_size(), 11);
        }
        const std::optional<korvel::detail::SavedToken> saved =
            korvel::detail::parse_token_file(token);
        QVERIFY2(saved, token.constData());
        const bool new_token = token != old_token_file;
        if (new_token) {
            QVERIFY(saved->token.startsWith(u"kv_"_s) && saved->token != OLD_TOKEN);
            QCOMPARE(saved->server_url, server);
        }
        // The login completes once the token is saved with its server; an address that could
        // not be saved after it only warns.
        QCOMPARE(dialog.result() == QDialog::Accepted, new_token);
        QCOMPARE(box.has_value(), !new_token || settings == OLD_SETTINGS);
        QVERIFY(new_token || settings == OLD_SETTINGS);
        // What the next start sends: the old pair or the new one, or nothing; never one
        // server's token to the other.
        const std::optional<QString> used = korvel::load_token();
        if (used) {
            QCOMPARE(*used, new_token ? saved->token : OLD_TOKEN);
            QCOMPARE(korvel::get_server_url(), new_token ? server : OLD_SERVER);
        } else {
            QVERIFY(new_token && settings == OLD_SETTINGS);
        }
        if (free == 0) {
            // The case that Qt alone reported as written while it emptied the file.
            QCOMPARE(settings, OLD_SETTINGS);
            QCOMPARE(token, old_token_file);
            QVERIFY(box);
            QVERIFY2(box->contains(u"kunde inte sparas"_s), qPrintable(*box));
        }
        if (free >= 64 * 1024) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        // Nothing half-written is left beside them.
        for (const QString& file : {settings_path(), korvel::detail::token_path()}) {
            const QDir folder = QFileInfo(file).dir();
            for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
                QVERIFY2(!name.contains(u".new-"_s), qPrintable(name));
            }
        }
        QFile::remove(disk + u"/filler"_s);
    }

private:
    korvel::test::StartFixture start_;
};

QTEST_MAIN(TestDiskFull)
#include "disk_full.moc"
