// Text from the server is shown as the text it is: never as HTML, never with a link to open.
// A table of hostile texts goes through the places that show them; every label that appears
// meanwhile is checked for Qt's rich-text default.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QStandardItemModel>
#include <QTest>
#include <QTextDocument>

#include "core/error_boundary.h"
#include "core/overview_filter.h"
#include "core/problem_model.h"
#include "core/row_tooltips.h"
#include "core/tree_model.h"
#include "core/tree_payload.h"
#include "support/estate.h"
#include "support/faults.h"
#include "support/fresh_tree.h"
#include "support/login_dialog_access.h"
#include "support/on_shown.h"
#include "support/start_fixture.h"
#include "support/widgets.h"
#include "ui/login_dialog.h"

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace {

// What Qt draws of a tooltip, as text: a tooltip that Qt takes for rich text is drawn as HTML.
QString drawn_tooltip(const QString& tooltip)
{
    // Text that Qt would not take for rich text is drawn as it stands, so the raw string is the
    // drawn one.
    if (!Qt::mightBeRichText(tooltip)) {
        return tooltip;
    }
    QTextDocument document;
    // Parsing drops tags and decodes entities: an unescaped <b>nere</b> comes back as nere and no
    // longer matches the server's text, while &lt;b&gt;nere comes back as <b>nere and does.
    document.setHtml(tooltip);
    return document.toPlainText();
}

// Every label that shows while it lives and would draw its text as rich text, or open a link.
class RichTextWatch final : public QObject {
public:
    // A filter on the application object sees events before their receivers do, so dialogs and
    // boxes need no hook of their own.
    RichTextWatch() { qApp->installEventFilter(this); }
    ~RichTextWatch() override { qApp->removeEventFilter(this); }
    RichTextWatch(const RichTextWatch&) = delete;
    RichTextWatch& operator=(const RichTextWatch&) = delete;

    // Texts of the offending labels. One label can be listed more than once, as each Show of a
    // widget above it looks at it again; the test only asks whether the list is empty.
    QStringList found;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* widget = qobject_cast<QWidget*>(watched);
            // The receiver may be a non-widget such as a QWindow, which gives an empty list. For a
            // widget the search goes down through all levels, and the text is judged as it is at
            // this moment.
            const QList<QLabel*> labels =
                widget != nullptr ? widget->findChildren<QLabel*>() : QList<QLabel*>();
            for (const QLabel* label : labels) {
                // A label left at Qt's default format counts only if its text looks like markup;
                // one that opens links counts whatever its text.
                if ((label->textFormat() != Qt::PlainText && Qt::mightBeRichText(label->text()))
                    || label->openExternalLinks()) {
                    found << label->text();
                }
            }
        }
        // The watch only observes: returning true would swallow the event.
        return false;
    }
};

// The address in the link's visible text differs from its target, so drawn as HTML it would
// mislead the reader.
const QString LINK = u"<h2 style=color:red>Kontot är låst</h2> Gå till "
                     u"<a href=https://evil.example/>https://korvel.example/</a>"_s;

} // namespace

class TestPlainText : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { start_.init_test_case(); }
    // Qt Test calls this before each data row, not once for the whole table.
    void init() { start_.init(); }

    void server_texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("html with a link") << LINK;
        QTest::newRow("image and heading") << u"<h1>Stockholm NERE</h1><img src=x.png>"_s;
        // 12 characters repeated 400 times make 4800.
        QTest::newRow("very long") << QString(u"<b>nere</b> "_s.repeated(400));
        QTest::newRow("control characters") << u"<i>a  b</i>\u0007\u202e<u>c</u>\u0000d"_s;
        // It holds no tag, but decoded as HTML it would read <b>x&, so a place that decodes it
        // fails the comparison.
        QTest::newRow("entity") << u"&lt;b&gt;x&amp;"_s;
    }

    // The login's message box with the server's 401 text.
    void server_texts()
    {
        QFETCH(QString, text);
        // Declared before the dialog, so it sees the dialog's first Show and outlives it.
        const RichTextWatch watch;
        korvel::LoginDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        start_.sim->server.add_fault(korvel::test::answer_fault(
            "POST", "/api/auth/login", 401, json{{"error", text.toStdString()}}.dump()));
        korvel::LoginDialogAccess::server(dialog)->setText(
            QString::fromStdString(start_.sim->base_url()));
        korvel::LoginDialogAccess::username(dialog)->setText(u"admin"_s);
        korvel::LoginDialogAccess::password(dialog)->setText(u"admin-demo"_s);
        // Empty until a box has appeared, which keeps "no box yet" apart from a box with an empty
        // text.
        std::optional<QString> shown;
        std::optional<Qt::TextFormat> format;
        // Set up before the click that leads to the box. Text and format are copied out here,
        // since the box is closed at once by accept().
        const korvel::test::OnShown<QMessageBox> answer([&](QMessageBox* box) {
            shown = box->text();
            format = box->textFormat();
            box->accept();
        });
        QTest::mouseClick(korvel::test::dialog_button(dialog, QDialogButtonBox::Ok),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shown.has_value(), 20000);
        // The box is compared with what display_text makes of the text; the tooltips below are
        // compared with the raw text.
        QCOMPARE(*shown, korvel::display_text(text));
        QCOMPARE(*format, Qt::PlainText);
        QVERIFY2(watch.found.isEmpty(), qPrintable(watch.found.join(u'\n')));

        // A group's and a check's names in the overview's and the problem list's tooltips.
        const std::string name = text.toStdString();
        // The hostile text serves as group name, check name and check output, while the host gets
        // a harmless name.
        const json tree = korvel::test::Estate()
                              .group(1, name, "critical")
                              .host(2, 1, "h", "10.0.0.2", "critical")
                              .check(2, 3, name, "critical", {{"output_text", name}})
                              .answer();
        const auto payload = std::make_shared<const json>(tree);
        const std::unique_ptr<korvel::TreeModel> model = korvel::build_tree_model(*payload);
        korvel::OverviewFilter overview;
        // The proxy does not own its source; model is declared first and so is destroyed after it.
        overview.setSourceModel(model.get());
        overview.set_records(korvel::records_of(*payload));
        const QModelIndex group = overview.index(0, 0);
        QVERIFY(drawn_tooltip(group.data(Qt::ToolTipRole).toString()).startsWith(text));
        // Two steps down from the group: its first host, then that host's first check.
        const QModelIndex check = overview.index(0, 0, overview.index(0, 0, group));
        QVERIFY(drawn_tooltip(check.data(Qt::ToolTipRole).toString()).contains(text));

        korvel::ProblemModel problems;
        const auto records = korvel::records_of(*payload);
        // The ids 2 and 3 and the name repeat those of the check in the tree, so the problem and
        // the records speak of the same check.
        problems.apply(*korvel::StatusDeriver().derive(
            korvel::test::status_answer({korvel::test::check_problem(2, 3, "h", name, "critical")}),
            false, records));
        // Makes sure that row 0 exists before its tooltip is read.
        QCOMPARE(problems.rowCount(), 1);
        QVERIFY(
            drawn_tooltip(problems.index(0, 0).data(Qt::ToolTipRole).toString()).contains(text));
    }

private:
    korvel::test::StartFixture start_;
};

QTEST_MAIN(TestPlainText)
#include "tst_plain_text.moc"
