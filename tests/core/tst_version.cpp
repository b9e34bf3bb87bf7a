// The client's version from the candidate files and the development manifest.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "core/version.h"

using namespace Qt::StringLiterals;

namespace {

// A marker compared by content, so no test row can use this exact text as the content of a file.
const QByteArray FOLDER = "<folder>";

// Writes `content` at `path`; a null content writes nothing, FOLDER makes a folder.
bool place(const QString& path, const QByteArray& content)
{
    // Null and empty differ here: a null array leaves the path absent, while an empty one that
    // isn't null goes on and makes a file of no bytes.
    if (content.isNull()) {
        return true;
    }
    if (content == FOLDER) {
        return QDir().mkpath(path);
    }
    QFile file(path);
    // The parent folder must exist already, as opening a QFile doesn't make it. Comparing the
    // count written with the size also catches a short write.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// Tests the choice of version on a small tree laid out in a temporary folder. Each row of
// candidates_data() says what lies at the three places a version can come from and whether the
// program counts as installed; candidates() writes them and asks client_version_from(). The other
// tests cover the check that tells a build tree from an installation, and the version of this very
// build.
class TestVersion : public QObject {
    Q_OBJECT

private slots:
    void candidates_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QByteArray>("beside_executable");
        QTest::addColumn<QByteArray>("beside_gui");
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QString>("expected");

        const QByteArray none;
        const QByteArray manifest = "[project]\nname = \"korvel-gui\"\nversion = \"0.4.2\"\n";
        // All three sources are present with different versions, so the result shows which one is
        // asked first.
        QTest::newRow("installed: beside the executable first")
            << true << QByteArray("1.2.3\n") << QByteArray("9.9.9") << manifest << u"1.2.3"_s;
        // The file beside the executable is written here too. It must be ignored because
        // candidates() passes no executable folder when installed is false.
        QTest::newRow("development: the executable's file is not read")
            << false << QByteArray("1.2.3\n") << QByteArray("2.0") << manifest << u"2.0"_s;
        QTest::newRow("installed: blank file passed over")
            << true << QByteArray(" \n\t\n") << QByteArray("2.0") << manifest << u"2.0"_s;
        QTest::newRow("installed: empty file passed over")
            << true << QByteArray("") << none << manifest << u"0.4.2"_s;
        QTest::newRow("installed: folder passed over")
            << true << FOLDER << QByteArray("2.0") << manifest << u"2.0"_s;
        QTest::newRow("surrounding white space trimmed")
            << true << QByteArray("\n  3.1-rc1 \r\n\n") << none << manifest << u"3.1-rc1"_s;
        QTest::newRow("gui folder's file is a folder")
            << false << none << FOLDER << manifest << u"0.4.2"_s;
        QTest::newRow("no file, no manifest") << true << none << none << none << u"?"_s;
        // The manifest is matched by line and not parsed as TOML: the line must begin with
        // version, a blank, = and a blank before the quote. This valid TOML therefore gives "?",
        // as does the indented line in the next row.
        QTest::newRow("manifest without blanks around =")
            << false << none << none << QByteArray("version=\"0.4.2\"\n") << u"?"_s;
        QTest::newRow("manifest version indented")
            << false << none << none << QByteArray("[project]\n  version = \"0.4.2\"\n") << u"?"_s;
        // "versions" begins with the same letters but isn't followed by the blank, so it is passed
        // over. Of the two real matches 1.0 comes first and wins.
        QTest::newRow("manifest first matching line wins")
            << false << none << none
            << QByteArray("versions = \"x\"\nversion = \"1.0\"\nversion = \"2.0\"\n") << u"1.0"_s;
        QTest::newRow("manifest rest of line ignored")
            << false << none << none << QByteArray("version = \"1.0\" # released\r\n") << u"1.0"_s;
        QTest::newRow("manifest empty version")
            << false << none << none << QByteArray("version = \"\"\n") << u"?"_s;
        // The closing quote stands on the next line, and the search for it must not run past the
        // line feed.
        QTest::newRow("manifest quote not closed on its line")
            << false << none << none << QByteArray("version = \"1.0\n\"\n") << u"?"_s;
        // Blanks inside the quotes are kept, unlike those around the content of a VERSION file,
        // which are trimmed.
        QTest::newRow("manifest last line without line feed")
            << false << none << none << QByteArray("name = \"k\"\nversion = \" 5 \"") << u" 5 "_s;
        QTest::newRow("manifest is a folder") << false << none << none << FOLDER << u"?"_s;
    }

    void candidates()
    {
        QFETCH(bool, installed);
        QFETCH(QByteArray, beside_executable);
        QFETCH(QByteArray, beside_gui);
        QFETCH(QByteArray, manifest);
        QFETCH(QString, expected);

        const QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QString bin = tree.filePath(u"bin"_s);
        // The manifest is looked for one level above this folder, in project, and the second
        // VERSION file directly in it, not in its gui subfolder.
        const QString source = tree.filePath(u"project/src"_s);
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(source + u"/gui"_s));
        QVERIFY(place(bin + u"/VERSION"_s, beside_executable));
        QVERIFY(place(source + u"/VERSION"_s, beside_gui));
        QVERIFY(place(tree.filePath(u"project/manifest.toml"_s), manifest));

        // An empty executable folder is how a development run is told from an installed one.
        QCOMPARE(korvel::detail::client_version_from(installed ? bin : QString(), source),
                 expected);
    }

    void inside_folder()
    {
        const QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QString build = tree.filePath(u"build"_s);
        // Shares its first letters with build, so a plain comparison of path prefixes would
        // wrongly count its files as inside.
        const QString elsewhere = tree.filePath(u"build-other"_s);
        QVERIFY(QDir().mkpath(build + u"/src"_s) && QDir().mkpath(elsewhere));
        QVERIFY(place(build + u"/src/run"_s, "x") && place(elsewhere + u"/run"_s, "x"));

        QVERIFY(korvel::detail::inside_folder(build + u"/src/run"_s, build));
        // A slash at the end of the folder must make no difference.
        QVERIFY(korvel::detail::inside_folder(build + u"/src/run"_s, build + u"/"_s));
        QVERIFY(!korvel::detail::inside_folder(elsewhere + u"/run"_s, build));
        // A folder doesn't count as inside itself.
        QVERIFY(!korvel::detail::inside_folder(build, build));

#ifdef Q_OS_WIN
        // QSKIP leaves the function here, so on Windows the checks above have still run.
        QSKIP("QFile::link makes a shell shortcut on Windows, which paths do not resolve through");
#endif
        // A link into the build tree from outside, and one out of it from inside.
        QVERIFY(QFile::link(build + u"/src/run"_s, tree.filePath(u"link-in"_s)));
        // Lies in build by its path but leads to build-other. The checks below expect the real
        // place to decide, for the file and for the folder alike.
        QVERIFY(QFile::link(elsewhere + u"/run"_s, build + u"/link-out"_s));
        QVERIFY(QFile::link(build, tree.filePath(u"build-link"_s)));
        QVERIFY(korvel::detail::inside_folder(tree.filePath(u"link-in"_s), build));
        QVERIFY(
            korvel::detail::inside_folder(build + u"/src/run"_s, tree.filePath(u"build-link"_s)));
        QVERIFY(!korvel::detail::inside_folder(build + u"/link-out"_s, build));
    }

    // Compares the version found at run time with the one compiled in. It ties client_version() to
    // the real source tree, where the other tests use made-up folders.
    void development_build_reads_the_manifest()
    {
        // This test runs from the build tree, so its version is the manifest's.
        QCOMPARE(korvel::client_version(), QStringLiteral(KORVEL_VERSION));
    }
};

// The guiless main starts a QCoreApplication, so this test runs without a display.
QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
