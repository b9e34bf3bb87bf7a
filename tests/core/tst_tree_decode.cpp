// The poller's decode of a tree answer (simdjson's reader) against the rows and records made
// from parse_json's value of the same text: row by row, member by member, for payloads of every
// odd shape. What parse_json mends reads as parse_json reads it.

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>

#include <QtTest>

#include "api/json_fast.h"
#include "api/json_read.h"
#include "core/poller.h"
#include "core/problem_model.h"
#include "core/tree_model.h"
#include "support/fresh_tree.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

// Reads the whole file in one go. A file that cannot be opened gives an empty string and no error
// here; the fixture cases still notice, since an empty body decodes to no rows while they are
// marked as expecting some.
std::string fixture_text(const std::string& name)
{
    std::ifstream file(std::string(KORVEL_FIXTURES) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every row with its children and its place, as text: two trees are the same when these are.
QStringList outline(const TreeRows& rows)
{
    // Lines follow the order of the rows, and children are written as the numbers stored in the
    // row. The same rows in another order therefore count as a difference, as does a child list
    // with the same members in another sequence.
    QStringList lines;
    for (const TreeRow& row : rows.rows) {
        QStringList children;
        for (const int child : row.children) {
            children << QString::number(child);
        }
        const Target t = row.target();
        // A missing id is written as "-", so it cannot be mistaken for an id of 0, which a plain
        // number would allow.
        const auto id = [](const Id& value) {
            return value ? QString::number(*value) : QStringLiteral("-");
        };
        // Each field keeps its place even when empty: a row that is not handled leaves an empty
        // cell between two bars. Without that, a value moving from one field to its neighbour
        // could give the same text.
        lines << QStringList{row.key(),
                             row.name,
                             row.status,
                             cell_text(row.output),
                             cell_text(row.last_ok),
                             row.flags,
                             row.handled ? QStringLiteral("handled") : QString(),
                             kind_text(t.kind),
                             id(t.group_id),
                             id(t.host_id),
                             id(t.plugin_id),
                             id(t.port_id),
                             t.name,
                             children.join(u',')}
                     .join(u'|');
    }
    // The top list gets a line of its own after all rows, so two trees whose rows agree but whose
    // top entries differ, or come in another order, still compare unequal.
    QStringList top;
    for (const int index : rows.top) {
        top << QString::number(index);
    }
    lines << u"top: "_s + top.join(u',');
    return lines;
}

// Members of every type where texts, ids and flags are read; keys given twice; records that
// are no objects; ids beyond a whole number; a cycle of groups.
const char* const ODD_PAYLOAD = R"({
  "groups": [
    {"id": 1, "name": 7, "status": "warning", "dnd": 1, "has_acked": "yes"},
    {"id": 2, "name": null, "parent_id": 1, "status": 5, "has_dnd": [0]},
    {"id": 3, "name": "loop-a", "parent_id": 4},
    {"id": 4, "name": "loop-b", "parent_id": 3},
    {"id": 5, "name": "first", "name": "second", "parent_id": "x"},
    {"id": 6.0, "name": "float id"},
    "not a group", null, [1],
    {"id": 2, "name": "again", "parent_id": 1, "status": "ok", "has_dnd": {}}
  ],
  "hosts": [
    {"id": 10, "group_id": 1, "name": "a", "address": 10.5, "status": "critical"},
    {"id": 11, "group_id": 2, "name": true, "status": "warning", "handled": null},
    {"id": 12, "group_id": 99, "name": "missing group", "status": "stale", "handled": 0},
    {"id": 13, "name": "no group", "address": null, "status": null},
    {"id": 14, "group_id": 3, "name": "sw\u00e5", "status": "unknown", "status": "ok"},
    {"id": -15, "group_id": 0, "name": "neg", "dnd": false, "has_dnd": 0.5},
    {"id": 16, "group_id": 5},
    {"id": 17.5, "name": "float"},
    17, "x"
  ],
  "plugins": [
    {"host_id": 10, "plugin_id": 1, "name": "", "status": "critical", "acknowledged": true},
    {"host_id": 10, "plugin_id": 2, "name": "cpu", "status": "warning", "dnd": "on",
     "output_text": 42, "last_success_at": false, "hard": false,
     "consecutive_failures": 2.0, "max_attempts": 3},
    {"host_id": 10, "plugin_id": 3, "name": "mem", "acknowledged": 1,
     "acknowledged_by_name": 5, "suppressed_reason": 1.25, "hard": 0},
    {"host_id": 11, "plugin_id": 1, "status": "warning", "handled": [], "hard": false,
     "consecutive_failures": -3, "max_attempts": 9007199254740993},
    {"host_id": 11, "plugin_id": 1, "name": "twice", "status": "ok", "output_text": "x",
     "output_text": ""},
    {"host_id": 12, "plugin_id": null, "name": "no id"},
    {"host_id": "10", "plugin_id": 9, "name": "text host id"},
    {"host_id": 13, "plugin_id": 1, "name": null, "status": "pending",
     "acknowledged": {"by": "x"}, "acknowledged_by_name": "Eva", "not_read": [1, 2]},
    {"host_id": 404, "plugin_id": 1, "name": "orphan"},
    true
  ],
  "ports": [
    {"host_id": 10, "port_id": 100, "name": "ge-0/0/1", "status": "critical",
     "collected_at": "2024-01-01 10:00", "handled": true},
    {"host_id": 10, "port_id": 101, "name": "", "status": "warning", "dnd": true,
     "last_success_at": "not read for a port"},
    {"host_id": 14, "port_id": 102, "status": "critical", "acknowledged": true},
    {"host_id": 14, "port_id": 100, "name": "same id elsewhere"}
  ]
})";

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is no test itself: it
// fills the table for the slot of the same name without the suffix, which then runs once per table
// row. Rename such a pair together.
class TestTreeDecode : public QObject {
    Q_OBJECT

private slots:
    void rows_equal_those_made_from_parse_json_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Says whether the case must give at least one row. Comparing two outlines alone would
        // also pass if both sides came out empty.
        QTest::addColumn<bool>("rows_expected");
        QTest::newRow("fixture: order")
            << QByteArray::fromStdString(fixture_text("tree_order.json")) << true;
        QTest::newRow("fixture: synthetic groups")
            << QByteArray::fromStdString(fixture_text("tree_synthetic.json")) << true;
        QTest::newRow("members of every type and shape") << QByteArray(ODD_PAYLOAD) << true;
        // A whole number beyond 64 bits: a double, as nlohmann reads it.
        QTest::newRow("an id beyond 64 bits")
            << QByteArray(R"({"groups": [{"id": 1}], "hosts": [{"id": 1, "group_id": 1},
                 {"id": 99999999999999999999, "group_id": 1}],
                 "plugins": [{"host_id": 1, "plugin_id": 2, "max_attempts": -99999999999999999999}]})")
            << true;
        // An ordinary literal, because \xff must become one real byte that is not valid UTF-8; in
        // a raw string it would stay four characters. The number 1e999 lies beyond the largest
        // double, about 1.8e308.
        QTest::newRow("a bad byte and a number beyond a double, mended") << QByteArray(
            "{\"groups\": [{\"id\": 1, \"name\": \"G\xff\"}], \"hosts\": [{\"id\": 2, "
            "\"group_id\": 1, \"name\": 1e999}]}") << true;
        // The body is still an object, so wrong types for the four lists give an empty tree and no
        // error. A body that is itself a list or a text is refused instead, as a later test
        // checks.
        QTest::newRow("lists of the wrong type")
            << QByteArray(R"({"groups": {}, "hosts": "x", "plugins": 1, "ports": null})") << false;
        QTest::newRow("an empty object") << QByteArray("{}") << false;
        QTest::newRow("an empty body") << QByteArray() << false;
    }

    // Decodes each text twice: once as it arrived, once after a round trip through parse_json and
    // dump(). Both go through decode_tree, so a difference in the outlines means that the raw text
    // was read in another way than parse_json reads it.
    void rows_equal_those_made_from_parse_json()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, rows_expected);
        const std::string body = text.toStdString();
        const DecodedTree decoded = decode_tree(RawAnswer{200, body});
        QVERIFY(decoded.rows && decoded.records);
        // parse_json's value written out again holds nothing left to mend.
        const json reference = body.empty() ? json::object() : parse_json(body).value();
        // The dump holds one value per key. Group 5 of the odd payload, named "first" and then
        // "second", has a single name left here, so the decode of the raw text must have picked
        // the same one.
        const DecodedTree expected = decode_tree(RawAnswer{200, reference.dump()});
        QCOMPARE(outline(*decoded.rows), outline(*expected.rows));
        QCOMPARE(decoded.rows->rows.empty(), !rows_expected);
    }

    // The records behind the rows, by id: the first record of an id, as parse_json made it,
    // with the members that the client reads.
    void records_equal_those_of_parse_json()
    {
        for (const char* text : {ODD_PAYLOAD, R"({"hosts": [{"id": 99999999999999999999},
                                                  {"id": 1, "name": "a"}]})"}) {
            const DecodedTree decoded = decode_tree(RawAnswer{200, text});
            const TreeRecords reference(packed_of(parse_json(text).value()));
            // Two missing records count as equal, and one missing record does not. The dumps are
            // compared as well because nlohmann's == treats 2 and 2.0 as the same number, while
            // their texts differ.
            const auto same = [](const json* mine, const json* theirs) {
                return (mine == nullptr && theirs == nullptr)
                       || (mine != nullptr && theirs != nullptr && *mine == *theirs
                           && mine->dump() == theirs->dump());
            };
            // Hits and misses are mixed on purpose. Host 404 exists only as the host_id of a
            // plugin, plugin 9 gives its host as the text "10", and 17 stands near the float id
            // 17.5. Whatever parse_json's records answer for these, the decoded ones must answer
            // too.
            for (const std::int64_t id : {-15, 1, 2, 10, 11, 12, 13, 14, 16, 17, 404}) {
                QVERIFY(same(decoded.records->host(id), reference.host(id)));
                for (const std::int64_t plugin : {1, 2, 3, 9}) {
                    QVERIFY(
                        same(decoded.records->plugin(id, plugin), reference.plugin(id, plugin)));
                }
            }
            // Id 100 is given to ports of two hosts, and 103 to none, so both a repeated id and a
            // miss are covered.
            for (const std::int64_t port : {100, 101, 102, 103}) {
                QVERIFY(same(decoded.records->port(port), reference.port(port)));
            }
            QVERIFY(!decoded.records->host(std::nullopt));
        }
        const DecodedTree decoded = decode_tree(RawAnswer{200, ODD_PAYLOAD});
        // Two plugin records share host 11 and plugin 1, with status "warning" and then "ok".
        // Finding "warning" shows that the first record is kept.
        const json* plugin = decoded.records->plugin(11, 1);
        QVERIFY(plugin && plugin->is_object());
        QCOMPARE(QString::fromStdString(jr::text_or(*plugin, "status", "")), u"warning"_s);
        // Every kind of value as parse_json made it; a member that nothing reads is left out.
        for (const auto& [host, plugin_id, expected] :
             {std::tuple{10, 2, R"({"host_id": 10, "plugin_id": 2, "name": "cpu",
                  "status": "warning", "dnd": "on", "output_text": 42, "last_success_at": false,
                  "hard": false, "consecutive_failures": 2.0, "max_attempts": 3})"},
              std::tuple{11, 1, R"({"host_id": 11, "plugin_id": 1, "status": "warning",
                  "handled": [], "hard": false, "consecutive_failures": -3,
                  "max_attempts": 9007199254740993})"},
              std::tuple{13, 1, R"({"host_id": 13, "plugin_id": 1, "name": null,
                  "status": "pending", "acknowledged": {"by": "x"},
                  "acknowledged_by_name": "Eva"})"}}) {
            const json* read = decoded.records->plugin(host, plugin_id);
            QVERIFY(read);
            // Compared as text so that number types count: 2.0 must not turn into 2. The value
            // 9007199254740993 is 2^53 + 1, which a double cannot hold; read through one, it would
            // come out as 9007199254740992.
            QCOMPARE(read->dump(), parse_json(expected).value().dump());
        }
        // The lookup takes a port id without a host. Of the two records with id 100, the first, on
        // host 10, must be the one found.
        const json* port = decoded.records->port(100);
        QVERIFY(port && jr::text_or(*port, "name", "") == "ge-0/0/1");
        // Made once: the problem list and the tooltips keep pointers to it.
        QCOMPARE(decoded.records->port(100), port);
    }

    void what_is_no_json_object_is_refused_like_every_answer_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("an HTML page") << QByteArray("<html>502</html>");
        QTest::newRow("a list") << QByteArray("[1, 2]");
        QTest::newRow("a text") << QByteArray("\"tree\"");
        QTest::newRow("cut short") << QByteArray(R"({"hosts": [{"id": 1)");
        // The length is given because the literal holds a NUL: 2 + 1 + 2 = 5 bytes. Without it the
        // array would end at the NUL and leave "{}", which is accepted as an empty tree.
        QTest::newRow("a NUL byte") << QByteArray("{}\0{}", 5);
    }

    // Half a surrogate pair in one name, as Python writes a name read with surrogateescape:
    // that name shows U+FFFD, and the tree stays.
    void a_lone_surrogate_spoils_one_name_only()
    {
        const DecodedTree decoded = decode_tree(RawAnswer{
            200, R"({"hosts": [{"id": 1, "name": "Stock\udcffholm"}, {"id": 2, "name": "b"}]})"});
        const json* host = decoded.records->host(1);
        QVERIFY(host && host->is_object());
        QCOMPARE(QString::fromStdString(jr::text_or(*host, "name", "")), u"Stock\uFFFDholm"_s);
        QVERIFY(decoded.records->host(2));
    }

    void what_is_no_json_object_is_refused_like_every_answer()
    {
        // Uses status 203 where the other tests use 200, so the checks below show that the error
        // carries the status of the answer at hand, both as a number and in its message.
        QFETCH(QByteArray, text);
        try {
            (void)decode_tree(RawAnswer{203, text.toStdString()});
            // Reached only when decode_tree returns normally. An exception of another type is not
            // caught here and does not pass as a refusal.
            QFAIL("no error");
        } catch (const ApiError& error) {
            QCOMPARE(error.status, 203);
            QCOMPARE(QString::fromStdString(error.message),
                     u"Ogiltigt svar från servern (HTTP 203)"_s);
        }
    }
};

} // namespace korvel

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below has to
// stay, since the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(korvel::TestTreeDecode)
#include "tst_tree_decode.moc"
