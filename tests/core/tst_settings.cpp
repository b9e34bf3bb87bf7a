// The settings store: read rules of the INI keys, what the setters store, and the token file.

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "core/ini_file.h"
#include "core/settings.h"
#include "support/saved_files.h"

using namespace Qt::StringLiterals;

namespace {

using korvel::test::read_file;
using korvel::test::settings_path;
using korvel::test::write_file;

ino_t inode_of(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

mode_t file_mode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Sets the process umask for one scope.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t previous_;
};

const QString SERVER = u"https://mon.example.se"_s;

// A token saved as a login saves it: for the address saved with it.
[[nodiscard]] bool save_token_for_saved_server(const QString& token)
{
    return korvel::set_server_url(SERVER) && korvel::save_token(token, SERVER);
}

using Getter = QVariant (*)();
using Setter = bool (*)();

Getter getter_of(const QString& key)
{
    static const QMap<QString, Getter> GETTERS = {
        {u"server_url"_s, [] { return QVariant(korvel::get_server_url()); }},
        {u"refresh_seconds"_s, [] { return QVariant(korvel::get_refresh_seconds()); }},
        {u"alarm_on_soft"_s, [] { return QVariant(korvel::get_alarm_on_soft()); }},
        {u"alarm_sound"_s, [] { return QVariant(static_cast<int>(korvel::get_alarm_sound())); }},
        {u"font_family"_s, [] { return QVariant(korvel::get_font_family()); }},
        {u"font_size"_s, [] { return QVariant(korvel::get_font_size()); }},
        {u"theme"_s, [] { return QVariant(korvel::get_theme()); }},
        {u"window/tab"_s, [] { return QVariant(korvel::get_window_tab()); }},
        {u"window/geometry"_s, [] { return QVariant(korvel::get_window_geometry()); }},
        {u"overview/header"_s, [] { return QVariant(korvel::get_overview_header()); }},
        {u"overview/expanded"_s, [] { return QVariant(korvel::get_overview_expanded()); }},
    };
    return GETTERS.value(key);
}

// The view as stored, to change one part of it.
korvel::SavedView saved_view()
{
    return {
        korvel::get_overview_expanded(), korvel::get_overview_header(),
        korvel::get_window_geometry(),   korvel::get_window_tab(),
        korvel::get_problem_sort(),      korvel::get_problem_statuses().value_or(QStringList())};
}

using ValueSetter = void (*)(const QVariant&);

ValueSetter setter_of(const QString& key)
{
    static const QMap<QString, ValueSetter> SETTERS = {
        {u"font_family"_s,
         [](const QVariant& value) { QVERIFY(korvel::set_font(value.toString(), 0)); }},
        {u"window/tab"_s,
         [](const QVariant& value) {
             korvel::SavedView view = saved_view();
             view.tab = value.toString();
             korvel::set_saved_view(view);
         }},
        {u"window/geometry"_s,
         [](const QVariant& value) {
             korvel::SavedView view = saved_view();
             view.geometry = value.toByteArray();
             korvel::set_saved_view(view);
         }},
        {u"overview/header"_s,
         [](const QVariant& value) {
             korvel::SavedView view = saved_view();
             view.header = value.toByteArray();
             korvel::set_saved_view(view);
         }},
        {u"overview/expanded"_s,
         [](const QVariant& value) {
             korvel::SavedView view = saved_view();
             view.expanded = value.toStringList();
             korvel::set_saved_view(view);
         }},
    };
    return SETTERS.value(key);
}

QByteArray every_byte()
{
    QByteArray bytes;
    for (int value = 0; value < 256; ++value) {
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// Each of the two helpers below uses a file of its own: Qt keeps the files it has parsed and
// could hand back an earlier content of the same size and time.

// A settings file holding `values` as Qt's INI writer writes it.
QByteArray written_by_qt(const QMap<QString, QVariant>& values)
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(u"written.ini"_s);
    {
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            settings.setValue(it.key(), it.value());
        }
    }
    return read_file(path);
}

// What Qt's INI reader reads from `content`, without the keys it reads as no value.
QMap<QString, QVariant> read_by_qt(const QByteArray& content)
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(u"read.ini"_s);
    if (!write_file(path, content)) {
        return {{u"<unwritable>"_s, QVariant()}};
    }
    const QSettings settings(path, QSettings::IniFormat);
    QMap<QString, QVariant> values;
    for (const QString& key : settings.allKeys()) {
        if (const QVariant value = settings.value(key); value.isValid()) {
            values.insert(key, value);
        }
    }
    return values;
}

} // namespace

Q_DECLARE_METATYPE(Setter)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { korvel::test::name_as_program(); }

    void init() { korvel::test::forget_saved_files(); }

    void files_lie_where_users_look()
    {
        const QString config =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QVERIFY(korvel::set_theme(u"dark"_s));
        QVERIFY(QFileInfo::exists(config + u"/Tandrik/KorvelGUI.ini"_s));
        QCOMPARE(korvel::detail::token_path(), config + u"/Tandrik/Korvel GUI/token"_s);
    }

    void read_rules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("stored"); // the line's value; null: key absent
        QTest::addColumn<QVariant>("expected");

        const QByteArray absent;
        QTest::newRow("url absent") << u"server_url"_s << absent << QVariant(u""_s);
        QTest::newRow("url") << u"server_url"_s << QByteArray("https://mon.example.se:8443")
                             << QVariant(u"https://mon.example.se:8443"_s);

        QTest::newRow("refresh absent") << u"refresh_seconds"_s << absent << QVariant(15);
        QTest::newRow("refresh 3 raised") << u"refresh_seconds"_s << QByteArray("3") << QVariant(5);
        QTest::newRow("refresh negative")
            << u"refresh_seconds"_s << QByteArray("-7") << QVariant(5);
        QTest::newRow("refresh 1000 kept")
            << u"refresh_seconds"_s << QByteArray("1000") << QVariant(1000);
        QTest::newRow("refresh signed")
            << u"refresh_seconds"_s << QByteArray("+20") << QVariant(20);
        QTest::newRow("refresh word")
            << u"refresh_seconds"_s << QByteArray("often") << QVariant(15);
        QTest::newRow("refresh fraction")
            << u"refresh_seconds"_s << QByteArray("7.5") << QVariant(15);
        QTest::newRow("refresh empty") << u"refresh_seconds"_s << QByteArray("") << QVariant(15);
        QTest::newRow("refresh hex") << u"refresh_seconds"_s << QByteArray("0x20") << QVariant(15);
        QTest::newRow("refresh overflow")
            << u"refresh_seconds"_s << QByteArray("99999999999") << QVariant(15);

        QTest::newRow("soft absent") << u"alarm_on_soft"_s << absent << QVariant(false);
        QTest::newRow("soft true") << u"alarm_on_soft"_s << QByteArray("true") << QVariant(true);
        QTest::newRow("soft TRUE") << u"alarm_on_soft"_s << QByteArray("TRUE") << QVariant(true);
        QTest::newRow("soft Yes") << u"alarm_on_soft"_s << QByteArray("Yes") << QVariant(true);
        QTest::newRow("soft 1") << u"alarm_on_soft"_s << QByteArray("1") << QVariant(true);
        QTest::newRow("soft on") << u"alarm_on_soft"_s << QByteArray("on") << QVariant(false);
        QTest::newRow("soft false") << u"alarm_on_soft"_s << QByteArray("false") << QVariant(false);
        QTest::newRow("soft 2") << u"alarm_on_soft"_s << QByteArray("2") << QVariant(false);

        const auto sound = [](korvel::AlarmSound value) {
            return QVariant(static_cast<int>(value));
        };
        QTest::newRow("sound absent")
            << u"alarm_sound"_s << absent << sound(korvel::AlarmSound::critical);
        QTest::newRow("sound all")
            << u"alarm_sound"_s << QByteArray("all") << sound(korvel::AlarmSound::all);
        QTest::newRow("sound OFF")
            << u"alarm_sound"_s << QByteArray("OFF") << sound(korvel::AlarmSound::off);
        QTest::newRow("sound unknown word")
            << u"alarm_sound"_s << QByteArray("loud") << sound(korvel::AlarmSound::critical);

        QTest::newRow("family absent") << u"font_family"_s << absent << QVariant(u""_s);
        QTest::newRow("family") << u"font_family"_s << QByteArray("DejaVu Sans")
                                << QVariant(u"DejaVu Sans"_s);

        QTest::newRow("size absent") << u"font_size"_s << absent << QVariant(0);
        QTest::newRow("size 12") << u"font_size"_s << QByteArray("12") << QVariant(12);
        QTest::newRow("size -4 not clamped") << u"font_size"_s << QByteArray("-4") << QVariant(-4);
        QTest::newRow("size word") << u"font_size"_s << QByteArray("big") << QVariant(0);
        QTest::newRow("size fraction") << u"font_size"_s << QByteArray("10.5") << QVariant(0);

        QTest::newRow("theme absent") << u"theme"_s << absent << QVariant(u"system"_s);
        QTest::newRow("theme DARK") << u"theme"_s << QByteArray("DARK") << QVariant(u"dark"_s);
        QTest::newRow("theme light") << u"theme"_s << QByteArray("light") << QVariant(u"light"_s);
        QTest::newRow("theme blue") << u"theme"_s << QByteArray("blue") << QVariant(u"system"_s);
        QTest::newRow("theme empty") << u"theme"_s << QByteArray("") << QVariant(u"system"_s);
    }

    void read_rules()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        QFETCH(QVariant, expected);

        // Another key beside it, so that "absent" means absent from an existing file.
        QByteArray text = "[General]\nunrelated=1\n";
        if (!stored.isNull()) {
            text += QByteArray(key.toUtf8() + '=' + stored + '\n');
        }
        // Written by hand, as a user or an older version may have left it.
        QVERIFY(write_file(settings_path(), text));

        const Getter getter = getter_of(key);
        QVERIFY(getter != nullptr);
        QCOMPARE(getter(), expected);
        // Reading never writes.
        QCOMPARE(read_file(settings_path()), text);
    }

    void getters_without_file()
    {
        QCOMPARE(korvel::get_server_url(), u""_s);
        QCOMPARE(korvel::get_refresh_seconds(), 15);
        QCOMPARE(korvel::get_alarm_on_soft(), false);
        QCOMPARE(korvel::get_font_family(), u""_s);
        QCOMPARE(korvel::get_font_size(), 0);
        QCOMPARE(korvel::get_theme(), u"system"_s);
        QVERIFY(!QFileInfo::exists(settings_path()));
    }

    void setters_store_data()
    {
        QTest::addColumn<Setter>("setter");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");

        QTest::newRow("url slashes")
            << Setter([] { return korvel::set_server_url(u"http://mon.example.se//"_s); })
            << u"server_url"_s << u"http://mon.example.se"_s;
        QTest::newRow("refresh 2") << Setter([] { return korvel::set_refresh_seconds(2); })
                                   << u"refresh_seconds"_s << u"5"_s;
        QTest::newRow("refresh 300") << Setter([] { return korvel::set_refresh_seconds(300); })
                                     << u"refresh_seconds"_s << u"300"_s;
        QTest::newRow("soft on") << Setter([] { return korvel::set_alarm_on_soft(true); })
                                 << u"alarm_on_soft"_s << u"true"_s;
        QTest::newRow("soft off") << Setter([] { return korvel::set_alarm_on_soft(false); })
                                  << u"alarm_on_soft"_s << u"false"_s;
        QTest::newRow("theme Dark")
            << Setter([] { return korvel::set_theme(u"Dark"_s); }) << u"theme"_s << u"system"_s;
        QTest::newRow("theme blue")
            << Setter([] { return korvel::set_theme(u"blue"_s); }) << u"theme"_s << u"system"_s;
    }

    void setters_store()
    {
        QFETCH(Setter, setter);
        QFETCH(QString, key);
        QFETCH(QString, stored);

        QVERIFY(setter());
        // On disk when the setter returns.
        const QByteArray file = read_file(settings_path());
        const QByteArray line = key.toUtf8() + '=' + stored.toUtf8() + '\n';
        QVERIFY2(file.contains(line), file.constData());
    }

    void set_theme_keeps_exact_choices()
    {
        for (const QString& theme : {u"system"_s, u"light"_s, u"dark"_s}) {
            QVERIFY(korvel::set_theme(theme));
            QCOMPARE(korvel::get_theme(), theme);
        }
    }

    void set_font_writes_both_keys()
    {
        QVERIFY(korvel::set_font(u"Noto Sans"_s, 14));
        QCOMPARE(korvel::get_font_family(), u"Noto Sans"_s);
        QCOMPARE(korvel::get_font_size(), 14);

        QVERIFY(korvel::set_font(QString(), -4));
        const QByteArray file = read_file(settings_path());
        QVERIFY2(file.contains("font_family=\n") && file.contains("font_size=0\n"),
                 file.constData());
        QCOMPARE(korvel::get_font_family(), u""_s);
        QCOMPARE(korvel::get_font_size(), 0);
    }

    void overview_rows_round_trip_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("one, read back as a text") << QStringList{u"g:1"_s};
        QTest::newRow("several, with a comma and blanks")
            << QStringList{u"g:1"_s, u"h:2, a"_s, u" p:3:~ "_s};
    }

    void overview_rows_round_trip()
    {
        QFETCH(QStringList, keys);
        korvel::set_saved_view({keys, std::nullopt, {}, {}, {}, {}});
        QCOMPARE(korvel::get_overview_expanded(), keys);
    }

    void view_keys_round_trip()
    {
        QCOMPARE(korvel::get_overview_header(), QByteArray());
        QCOMPARE(korvel::get_window_geometry(), QByteArray());
        QCOMPARE(korvel::get_window_tab(), QString());
        QCOMPARE(korvel::get_problem_sort(), QString());
        QCOMPARE(korvel::get_problem_statuses(), std::nullopt);
        const QByteArray bytes("\0\x01\xff state", 10);
        korvel::set_saved_view({{u"g:1"_s},
                                bytes,
                                bytes + "g",
                                u"Larmlogg"_s,
                                u"1,desc"_s,
                                {u"critical"_s, u"stale"_s}});
        QCOMPARE(korvel::get_problem_sort(), u"1,desc"_s);
        QCOMPARE(korvel::get_problem_statuses(), (QStringList{u"critical"_s, u"stale"_s}));
        QCOMPARE(korvel::get_overview_header(), bytes);
        QCOMPARE(korvel::get_window_geometry(), bytes + "g");
        QCOMPARE(korvel::get_window_tab(), u"Larmlogg"_s);
        QCOMPARE(korvel::get_overview_expanded(), QStringList{u"g:1"_s});
        // Without a header of its own the view keeps the one stored before.
        korvel::set_saved_view({{}, std::nullopt, {}, u"Översikt"_s, {}, {}});
        QCOMPARE(korvel::get_overview_header(), bytes);
        // No status shown is a choice of its own, not the default of all.
        QCOMPARE(korvel::get_problem_statuses(), QStringList());
        QCOMPARE(korvel::get_window_tab(), u"Översikt"_s);
    }

    void server_url_round_trip()
    {
        QVERIFY(korvel::set_server_url(QString()));
        QCOMPARE(korvel::get_server_url(), u""_s);
        QVERIFY(korvel::set_server_url(u"https://mon.example.se/prefix/"_s));
        QCOMPARE(korvel::get_server_url(), u"https://mon.example.se/prefix"_s);
        // The INI format reads an unquoted "a,b" as a list: the store must keep it one text.
        QVERIFY(korvel::set_server_url(u"https://mon.example.se/a,b;c=\"d\""_s));
        QCOMPARE(korvel::get_server_url(), u"https://mon.example.se/a,b;c=\"d\""_s);
    }

    // Values as the program and earlier versions stored them through Qt's INI writer.
    void values_qt_wrote_read_the_same_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");

        const auto text = [](const QString& name, const QString& value) {
            QTest::newRow(qPrintable(name)) << u"window/tab"_s << QVariant(value);
        };
        text(u"comma, semicolon, equals"_s, u"a, b; c=d"_s);
        text(u"quotes and backslashes"_s, u"say \"hej\" in C:\\dir\\ and \\"_s);
        text(u"line breaks and tabs"_s, u"rad 1\nrad 2\r\n\tindrag\v\f"_s);
        text(u"non-ascii"_s, u"Översikt åäö € 𝄞 日本"_s);
        text(u"blanks at both ends"_s, u"  kant\t "_s);
        text(u"other control characters"_s, u"\x01\x1f\x7f\x1b[0m"_s);
        text(u"NUL before digits"_s, QString::fromUtf16(u"a\0"
                                                        "12ab",
                                                        6));
        text(u"a text that spells a variant"_s, u"@Variant(\\0\\0\\0\\x7f)"_s);
        text(u"leading @@"_s, u"@@x"_s);
        text(u"empty"_s, u""_s);
        QTest::newRow("family") << u"font_family"_s << QVariant(u"DejaVu Sans Mono, Bold"_s);

        const auto list = [](const char* name, const QStringList& value) {
            QTest::newRow(name) << u"overview/expanded"_s << QVariant(value);
        };
        list("empty list", {});
        list("list of one", {u"g:1"_s});
        list("list of one with a comma", {u"h:2, a"_s});
        list("list", {u"g:1"_s, u"h:2, a"_s, u" p:3:~ "_s, u"@x"_s, u"\"q\";"_s, u"ö\\n\n"_s});

        QTest::newRow("every byte") << u"overview/header"_s << QVariant(every_byte());
        QTest::newRow("bytes that spell a variant")
            << u"window/geometry"_s << QVariant(QByteArray("@Variant(\0\0\0\x7f)", 14));
        QTest::newRow("NUL before digits in bytes") << u"window/geometry"_s
                                                    << QVariant(QByteArray("\0"
                                                                           "12ab, \"",
                                                                           8));
        QTest::newRow("no bytes") << u"window/geometry"_s << QVariant(QByteArray(""));
    }

    void values_qt_wrote_read_the_same()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        const QByteArray file = written_by_qt({{key, value}});
        QVERIFY(write_file(settings_path(), file));
        QCOMPARE(getter_of(key)(), value);
        // Qt writes an empty list as "@Invalid()", which reads as nothing; the store keeps it
        // as it stands.
        QMap<QString, QVariant> read = korvel::parse_ini(file);
        read.removeIf([](const auto& entry) {
            return entry.value().template canConvert<korvel::RawIniValue>();
        });
        QCOMPARE(read, read_by_qt(file));
    }

    void values_the_store_wrote_read_the_same_by_qt_data()
    {
        values_qt_wrote_read_the_same_data();
        // Qt itself writes the first as a replacement character, and the second so that its
        // reader drops the mark.
        QTest::newRow("lone surrogate before a digit")
            << u"window/tab"_s << QVariant(QString(QChar(0xd800)) + u"1 𝄞"_s);
        QTest::newRow("byte order mark first")
            << u"window/tab"_s << QVariant(QString(QChar(0xfeff)) + u"a\ufeff"_s);
    }

    void values_the_store_wrote_read_the_same_by_qt()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        setter_of(key)(value);
        QCOMPARE(getter_of(key)(), value);
        QVariant by_qt = read_by_qt(read_file(settings_path())).value(key);
        if (value.typeId() == QMetaType::QStringList) {
            // Qt reads a list of one as its text, and the store writes no items as no text.
            by_qt = by_qt.toStringList();
            QCOMPARE(by_qt, value.toStringList().isEmpty() ? QStringList{u""_s} : value);
        } else {
            QCOMPARE(by_qt, value);
        }
    }

    void keys_of_others_survive_a_write()
    {
        const QByteArray file = written_by_qt({
            {u"General/x"_s, 1},                       // a group named like the general section
            {u"grupp med blank/nyckel ö=;"_s, u"v"_s}, // percent-encoded
            {u"a/b/c"_s, u"d"_s},
            {u"Other/list"_s, QStringList{u"x"_s, u"y, z"_s}},
            {u"Other/bytes"_s, every_byte()},
            {u"count"_s, 7},
            {u"flag"_s, true},
        });
        QVERIFY(write_file(settings_path(), file));
        const QMap<QString, QVariant> before = read_by_qt(file);
        QCOMPARE(before.size(), 7);
        QVERIFY(korvel::set_theme(u"dark"_s));
        QMap<QString, QVariant> after = read_by_qt(read_file(settings_path()));
        QCOMPARE(after.take(u"theme"_s), QVariant(u"dark"_s));
        QCOMPARE(after, before);
    }

    // Qt reads these from a binary stream: the first, found by fuzzing, makes it reserve 13.6 GB.
    void values_qt_reads_as_objects_are_none_data()
    {
        QTest::addColumn<QByteArray>("stored");
        const QByteArray found = "@Variant(\\0\\0\\0\\[GeneraDFMing2 8)";
        QTest::newRow("as found") << found;
        QTest::newRow("hex escape") << QByteArray("\\x40Variant(\\0\\0\\0\\[GeneraDFMing2 8)");
        QTest::newRow("octal escape") << QByteArray("\\100Variant(\\0\\0\\0\\[GeneraDFMing2 8)");
        QTest::newRow("escaped letter") << QByteArray("@Vari\\x61nt(\\0\\0\\0\\[GeneraDFMing2 8)");
        QTest::newRow("quoted") << '"' + found + '"';
        QTest::newRow("date and time") << QByteArray("@DateTime(\\0\\0\\0\\[GeneraDFMing2 8)");
        QTest::newRow("rectangle") << QByteArray("@Rect(1 2 3 4)");
        QTest::newRow("invalid") << QByteArray("@Invalid()");
        QTest::newRow("hand-written, one @") << QByteArray("@foo");
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe");
    }

    void values_qt_reads_as_objects_are_none()
    {
        QFETCH(QByteArray, stored);
        // Opened by the finding's first line, which holds no key.
        QVERIFY(write_file(settings_path(),
                           "l]\nserver_url=" + stored + "\nwindow\\geometry=" + stored
                               + "\noverview\\expanded=g:1, " + stored + "\nfont_size=12\n"));
        QCOMPARE(korvel::get_server_url(), QString());
        QCOMPARE(korvel::get_window_geometry(), QByteArray());
        QCOMPARE(korvel::get_overview_expanded(), QStringList());
        QCOMPARE(korvel::get_font_size(), 12);
        // Never parsed, and written back as they stood.
        QVERIFY(korvel::set_theme(u"dark"_s));
        QCOMPARE(read_file(settings_path()),
                 "[General]\nfont_size=12\nserver_url=" + stored + "\ntheme=dark\n\n[overview]\n"
                     + "expanded=g:1, " + stored + "\n\n[window]\ngeometry=" + stored + '\n');
    }

    void token_round_trip_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("ascii") << u"4f9c1e0b7a"_s;
        QTest::newRow("non-ascii") << u"tök-€-𝄞"_s;
    }

    void token_round_trip()
    {
        QFETCH(QString, token);
        QVERIFY(save_token_for_saved_server(token));
        QCOMPARE(read_file(korvel::detail::token_path()),
                 token.toUtf8() + "\nserver=" + SERVER.toUtf8() + '\n');
        QCOMPARE(file_mode(korvel::detail::token_path()), mode_t(0600));
        QCOMPARE(korvel::load_token(), std::optional<QString>(token));
    }

    void token_file_owner_only_under_umask_000()
    {
        const UmaskScope open_umask(0);
        QVERIFY(save_token_for_saved_server(u"abc"_s));
        QCOMPARE(file_mode(korvel::detail::token_path()), mode_t(0600));
    }

    void own_folders_owner_only_under_umask_000()
    {
        const QString tandrik = QFileInfo(settings_path()).path();
        QVERIFY(QDir(tandrik).removeRecursively());
        const UmaskScope open_umask(0);
        QVERIFY(korvel::set_theme(u"dark"_s));
        QVERIFY(save_token_for_saved_server(u"abc"_s));
        QCOMPARE(file_mode(tandrik), mode_t(0700));
        QCOMPARE(file_mode(QFileInfo(korvel::detail::token_path()).path()), mode_t(0700));
    }

    // What reading and one setter leave on disk, for each state the file can be in. A file
    // that cannot be read is never replaced: as root every mode can be read, so the states
    // that cannot be read are a folder and a FIFO in the file's place.
    void file_states_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("written");
        QTest::addColumn<mode_t>("mode");
        QTest::newRow("absent") << u"absent"_s << true << mode_t(0600);
        QTest::newRow("absent under umask 000") << u"umask 000"_s << true << mode_t(0600);
        QTest::newRow("0600") << u"0600"_s << true << mode_t(0600);
        QTest::newRow("0644") << u"0644"_s << true << mode_t(0644);
        QTest::newRow("0666, as an earlier version made it") << u"0666"_s << true << mode_t(0666);
        QTest::newRow("a link") << u"link"_s << true << mode_t(0640);
        QTest::newRow("a folder in its place") << u"folder"_s << false << mode_t(0);
        QTest::newRow("a FIFO in its place") << u"fifo"_s << false << mode_t(0);
    }

    void file_states()
    {
        QFETCH(QString, state);
        QFETCH(bool, written);
        QFETCH(mode_t, mode);
        const QString path = settings_path();
        const QString folder = QFileInfo(path).path();
        QVERIFY(QDir().mkpath(folder));
        const QByteArray before = "[General]\nfont_size=9\n";
        const QString target = QFileInfo(folder).path() + u"/elsewhere/real.ini"_s;
        std::optional<UmaskScope> umask;
        if (state == u"umask 000"_s) {
            umask.emplace(0);
        } else if (state == u"folder"_s) {
            QVERIFY(QDir().mkpath(path));
        } else if (state == u"fifo"_s) {
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (state == u"link"_s) {
            QVERIFY(write_file(target, before));
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
            QVERIFY(QFile::link(u"../elsewhere/real.ini"_s, path));
        } else if (state != u"absent"_s) {
            QVERIFY(write_file(path, before));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), state.toUInt(nullptr, 8)) == 0);
        }
        const bool had_font = state.startsWith(u'0') || state == u"link"_s;

        QCOMPARE(korvel::get_font_size(), had_font ? 9 : 0);
        QCOMPARE(korvel::set_theme(u"dark"_s), written);
        QCOMPARE(korvel::settings_read_problem().has_value(), !written);
        if (!written) {
            // Nothing of it changed, and the program runs on the defaults.
            QCOMPARE(QFileInfo(path).isDir(), state == u"folder"_s);
            QCOMPARE(QFileInfo(path).isFile(), false);
            QCOMPARE(korvel::get_theme(), u"system"_s);
            QVERIFY(!korvel::set_user_settings({}));
            QVERIFY(!korvel::set_server_url(u"https://mon.example.se"_s));
            QVERIFY(QDir().rmdir(path) || QFile::remove(path));
            return;
        }
        QCOMPARE(korvel::get_theme(), u"dark"_s);
        QCOMPARE(korvel::get_font_size(), had_font ? 9 : 0);
        const QString file = state == u"link"_s ? target : path;
        QCOMPARE(QFileInfo(path).isSymLink(), state == u"link"_s);
        QCOMPARE(file_mode(file), mode);
        QCOMPARE(read_file(file), QByteArray(had_font ? "[General]\nfont_size=9\ntheme=dark\n"
                                                      : "[General]\ntheme=dark\n"));
        // An unchanged file is not written again: the same file stays.
        const ino_t inode = inode_of(file);
        QVERIFY(korvel::set_theme(u"dark"_s));
        QCOMPARE(inode_of(file), inode);
    }

    // A site's defaults below the user's own file, as QSettings reads them; never written.
    void system_wide_defaults()
    {
        QTemporaryDir site;
        QVERIFY(site.isValid());
        const QString first = site.path() + u"/first"_s;
        const QString second = site.path() + u"/second"_s;
        const QByteArray app_file = "[General]\nserver_url=https://site.example.se\ntheme=dark\n";
        QVERIFY(write_file(first + u"/Tandrik/KorvelGUI.ini"_s, app_file));
        QVERIFY(write_file(second + u"/Tandrik/KorvelGUI.ini"_s, "[General]\nfont_size=14\n"
                                                                 "theme=light\n"));
        QVERIFY(write_file(second + u"/Tandrik.ini"_s, "[General]\nrefresh_seconds=60\n"));
        const QByteArray before = qgetenv("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(first + u':' + second));
        const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_DIRS", before); });

        const auto same_as_qt = [] {
            QSettings qt = korvel::test::settings_store();
            QCOMPARE(korvel::get_server_url(), qt.value(u"server_url"_s).toString());
            QCOMPARE(korvel::get_theme(), qt.value(u"theme"_s).toString());
            QCOMPARE(korvel::get_font_size(), qt.value(u"font_size"_s).toInt());
            QCOMPARE(korvel::get_refresh_seconds(), qt.value(u"refresh_seconds"_s).toInt());
        };
        same_as_qt();
        QCOMPARE(korvel::get_server_url(), u"https://site.example.se"_s);
        QCOMPARE(korvel::get_refresh_seconds(), 60);

        // A setter writes the user's file alone, and what it holds decides.
        QVERIFY(korvel::set_theme(u"light"_s));
        QCOMPARE(read_file(settings_path()), QByteArray("[General]\ntheme=light\n"));
        QCOMPARE(read_file(first + u"/Tandrik/KorvelGUI.ini"_s), app_file);
        QVERIFY(write_file(settings_path(), "[General]\ntheme=system\nfont_size=9\n"));
        same_as_qt();
        QCOMPARE(korvel::get_server_url(), u"https://site.example.se"_s);
        QCOMPARE(korvel::get_font_size(), 9);
    }

    void stale_temporaries_are_removed()
    {
        const QString token = korvel::detail::token_path();
        const QStringList stale{settings_path() + u".new-4242"_s, token + u".new-77"_s};
        const QStringList kept{settings_path(), settings_path() + u".new-mine"_s, token};
        for (const QString& path : stale + kept) {
            QVERIFY(write_file(path, "x\n"));
        }
        korvel::remove_stale_temporaries();
        for (const QString& path : stale) {
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        }
        for (const QString& path : kept) {
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        }
        QVERIFY(QFile::remove(settings_path() + u".new-mine"_s));
    }

    void setter_keeps_other_keys()
    {
        QVERIFY(write_file(settings_path(), "[General]\nserver_url=http://a:1\nfont_size=9\n"
                                            "\n[Other]\nkept=\"x, y\"\n"));
        QVERIFY(korvel::set_theme(u"light"_s));
        QCOMPARE(korvel::get_server_url(), u"http://a:1"_s);
        QCOMPARE(korvel::get_font_size(), 9);
        QCOMPARE(korvel::get_theme(), u"light"_s);
        const QByteArray file = read_file(settings_path());
        QVERIFY2(file.contains("[Other]\nkept=\"x, y\"\n"), file.constData());
        // Nothing is left beside it.
        QCOMPARE(QDir(QFileInfo(settings_path()).path())
                     .entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{u"KorvelGUI.ini"_s});
    }

    void address_with_user_info_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("read");
        QTest::newRow("user and password")
            << u"http://admin:S3cretPw@127.0.0.1:19402"_s << QString();
        QTest::newRow("user only") << u"https://admin@mon.example.se"_s << QString();
        QTest::newRow("empty user info") << u"https://@mon.example.se"_s << QString();
        QTest::newRow("three slashes") << u"http:///admin:S3cretPw@127.0.0.1:19402"_s << QString();
        QTest::newRow("one slash") << u"http:/admin:S3cretPw@127.0.0.1:19402"_s << QString();
        QTest::newRow("@ in the path")
            << u"https://mon.example.se/a@b"_s << u"https://mon.example.se/a@b"_s;
        QTest::newRow("@ in the query")
            << u"https://mon.example.se?u=a@b"_s << u"https://mon.example.se?u=a@b"_s;
        QTest::newRow("port") << u"https://[::1]:8443"_s << u"https://[::1]:8443"_s;
    }

    void address_with_user_info()
    {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        QVERIFY(write_file(settings_path(), "[General]\nserver_url=" + stored.toUtf8() + '\n'));
        QCOMPARE(korvel::get_server_url(), read);
        // Nor is such an address stored.
        QCOMPARE(korvel::set_server_url(stored), !read.isEmpty());
    }

    void token_over_existing_world_readable_file()
    {
        const QString path = korvel::detail::token_path();
        QVERIFY(write_file(path, "an-older-and-much-longer-token\n"));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);

        QVERIFY(save_token_for_saved_server(u"new"_s));
        QCOMPARE(file_mode(path), mode_t(0600));
        QCOMPARE(read_file(path), "new\nserver=" + SERVER.toUtf8() + '\n');
    }

    void empty_token_writes_only_a_line_feed_and_the_server()
    {
        QVERIFY(save_token_for_saved_server(QString()));
        QCOMPARE(read_file(korvel::detail::token_path()), "\nserver=" + SERVER.toUtf8() + '\n');
        QVERIFY(!korvel::load_token());
    }

    void load_token_content_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<std::optional<QString>>("expected");
        const QByteArray server = "server=" + SERVER.toUtf8();
        QTest::newRow("blanks and blank lines") << "\n  \t tok-1 \n\n" + server + " \n\n"
                                                << std::optional(u"tok-1"_s);
        QTest::newRow("only white space") << QByteArray(" \n\t\n") << std::optional<QString>();
        QTest::newRow("empty") << QByteArray("") << std::optional<QString>();
        QTest::newRow("invalid utf-8") << "ab\xff\xfe"
                                          "cd\n"
                                              + server + '\n'
                                       << std::optional(u"ab\uFFFD\uFFFDcd"_s);
        // Its server is not known: it may be the one before the saved address.
        QTest::newRow("written before servers were recorded")
            << QByteArray("tok-1\n") << std::optional<QString>();
        QTest::newRow("another server")
            << QByteArray("tok-1\nserver=https://other.example.se\n") << std::optional<QString>();
        QTest::newRow("the saved server with a trailing slash") << "tok-1\n" + server + "/\n"
                                                                << std::optional<QString>();
        QTest::newRow("no server") << QByteArray("tok-1\nserver=\n") << std::optional<QString>();
        QTest::newRow("a line more") << "tok-1\nx\n" + server + '\n' << std::optional<QString>();
        QTest::newRow("only the server") << "\n" + server + '\n' << std::optional<QString>();
    }

    void load_token_content()
    {
        QFETCH(QByteArray, content);
        QFETCH(std::optional<QString>, expected);
        QVERIFY(korvel::set_server_url(SERVER));
        QVERIFY(write_file(korvel::detail::token_path(), content));
        QCOMPARE(korvel::load_token(), expected);
    }

    // The settings file that another user rewrote (a file made world-writable by an earlier
    // version) sends the token nowhere.
    void token_is_not_used_for_another_saved_address()
    {
        QVERIFY(save_token_for_saved_server(u"tok-1"_s));
        QVERIFY(korvel::set_server_url(u"https://attacker.example.se"_s));
        QVERIFY(!korvel::load_token());
        QVERIFY(korvel::set_server_url(SERVER));
        QCOMPARE(korvel::load_token(), std::optional(u"tok-1"_s));
    }

    void token_failures()
    {
        const QString path = korvel::detail::token_path();
        QVERIFY(!korvel::load_token()); // no file
        korvel::clear_token();          // no file: nothing happens

        // A folder where the file belongs: nothing can be read or written.
        QVERIFY(QDir().mkpath(path));
        QVERIFY(!korvel::load_token());
        QVERIFY(!save_token_for_saved_server(u"abc"_s));
        QVERIFY(QDir().rmdir(path));

        // A FIFO where the file belongs: reading must not wait for a writer.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        QVERIFY(!korvel::load_token());
        QVERIFY(QFile::remove(path));

        // A file where the folder belongs: the folder cannot be made.
        const QString folder = QFileInfo(path).path();
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!save_token_for_saved_server(u"abc"_s));
        QVERIFY(QFile::remove(folder));
    }

    void token_link_is_not_followed()
    {
        const QString path = korvel::detail::token_path();
        const QString elsewhere = QFileInfo(path).path() + u"/elsewhere"_s;
        QVERIFY(write_file(elsewhere, "someone else's content\n"));
        QVERIFY(QFile::link(elsewhere, path));

        QVERIFY(!korvel::load_token());
        QVERIFY(!save_token_for_saved_server(u"secret"_s));
        QCOMPARE(read_file(elsewhere), QByteArray("someone else's content\n"));
        QVERIFY(QFileInfo(path).isSymLink());
    }

    void save_token_creates_missing_folders()
    {
        const QString folder = QFileInfo(korvel::detail::token_path()).path();
        QVERIFY(QDir(QFileInfo(folder).path()).removeRecursively()); // the Tandrik folder too
        QVERIFY(save_token_for_saved_server(u"abc"_s));
        QCOMPARE(korvel::load_token(), std::optional(u"abc"_s));
    }

    void clear_token_deletes_the_file()
    {
        QVERIFY(save_token_for_saved_server(u"abc"_s));
        korvel::clear_token();
        QVERIFY(!QFileInfo::exists(korvel::detail::token_path()));
        QVERIFY(!korvel::load_token());
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
