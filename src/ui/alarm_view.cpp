/*
 * Fills a table with one page of the server's alarm log and lets the user search, filter and turn
 * pages. Searches, refreshes, page turns and the first showing lead through reload to fetch, which
 * asks the client in the background and passes the answer to show_page or the failure to
 * load_failed. One load runs at a time: loading_ holds back a new request, and reload_pending_
 * remembers it until the running one ends. The page number belongs to the query it was asked with,
 * so a changed search or filter starts again at page 1.
 */
#include "ui/alarm_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <QBrush>
#include <QHBoxLayout>
#include <QList>
#include <QShowEvent>
#include <QStandardItem>
#include <QTimer>
#include <QVBoxLayout>

#include "api/json_read.h"
#include "core/error_boundary.h"
#include "core/icons.h"
#include "core/plain_text.h"
#include "ui/empty_notice.h"
#include "ui/plain_text.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

QString text_or(const json& row, std::string_view key, std::string_view fallback)
{
    return QString::fromStdString(jr::text_or(row, key, fallback));
}

// The item has no owner until its row is appended to the model, which then deletes it.
QStandardItem* cell(const QString& text)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    return item;
}

// The cells stand in the order of COLUMNS, which labels them by position alone: a change to one
// must be made in both.
QList<QStandardItem*> alarm_row(const json& alarm)
{
    const QString status = text_or(alarm, "status", "");
    QStandardItem* status_cell = cell(status.toUpper());
    // The colour is looked up by the status as it was sent, not by the upper-case text on show.
    status_cell->setForeground(QBrush(status_color(status)));
    return {status_cell,
            cell(text_or(alarm, "host_name", "")),
            cell(text_or(alarm, "target_name", "")),
            cell(text_or(alarm, "started_at", "")),
            cell(text_or(alarm, "cleared_at", "pågår")),
            cell(jr::truthy(alarm, "hard") ? u"Hård"_s : u"Mjuk"_s),
            cell(jr::truthy(alarm, "notified") ? u"Ja"_s : u"Nej"_s),
            cell(text_or(alarm, "ack_by", "")),
            cell(text_or(alarm, "ack_comment", ""))};
}

// The count of alarms, converted to a whole number: a fraction loses its fractional part
// and a text of decimal digits counts as its number; anything else, and a count below 0,
// reads as 0.
std::int64_t alarm_total(const json& answer)
{
    const json* total = jr::member(answer, "total");
    if (total == nullptr || !jr::truthy(*total)) {
        return 0;
    }
    std::int64_t count = 0;
    if (total->is_number_float()) {
        const double value = total->get<double>();
        // Within the range in which a double converts to a 64-bit integer without overflow.
        if (std::isfinite(value) && std::fabs(value) < 9.2e18) {
            // The cast cuts towards zero: 12.9 becomes 12. NaN, infinity and larger values skip it
            // and leave 0.
            count = static_cast<std::int64_t>(value);
        }
    } else if (total->is_string()) {
        bool ok = false;
        // Surrounding spaces are allowed, so " 42 " gives 42; "4.5" or a number too large for 64
        // bits fails and gives 0.
        const qint64 value =
            QString::fromStdString(total->get<std::string>()).trimmed().toLongLong(&ok);
        count = ok ? value : 0;
    } else {
        count = jr::int_with_default(answer, "total", 0);
    }
    return std::max<std::int64_t>(0, count);
}

// At least one page; written so that no total overflows.
std::int64_t page_count(std::int64_t total)
{
    const std::int64_t size = AlarmLogView::PAGE_SIZE;
    // With pages of 100, a total of 250 gives 2 + 1 = 3, 200 gives 2, and 0 is raised to 1.
    return std::max<std::int64_t>(1, total / size + (total % size != 0 ? 1 : 0));
}

} // namespace

AlarmLogView::AlarmLogView(std::shared_ptr<KorvelClient> client, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), search_(new QLineEdit(this)),
      active_only_(new QCheckBox(u"Endast öppna larm"_s, this)),
      refresh_(new QPushButton(u"Uppdatera"_s, this)), prev_(new QPushButton(u"◀"_s, this)),
      next_(new QPushButton(u"▶"_s, this)), page_label_(new QLabel(this)),
      model_(new QStandardItemModel(this)), view_(new QTreeView(this)),
      no_match_(new EmptyNotice(view_))
{
    plain_label(page_label_);
    search_->setPlaceholderText(u"Sök enhet/check…"_s);

    auto* controls = new QHBoxLayout;
    controls->addWidget(search_);
    controls->addWidget(active_only_);
    controls->addWidget(refresh_);
    controls->addStretch(1);
    controls->addWidget(prev_);
    controls->addWidget(page_label_);
    controls->addWidget(next_);

    view_->setModel(model_);
    view_->setRootIsDecorated(false);
    view_->setAlternatingRowColors(true);
    // Rows stay in the order the server sent them; sorting here would reach only the page on show.
    view_->setSortingEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(view_);

    connect(search_, &QLineEdit::returnPressed, this, &AlarmLogView::reload);
    connect(active_only_, &QCheckBox::toggled, this, &AlarmLogView::reload);
    connect(refresh_, &QPushButton::clicked, this, &AlarmLogView::reload);
    connect(prev_, &QPushButton::clicked, this, [this] { go(-1); });
    connect(next_, &QPushButton::clicked, this, [this] { go(1); });
    // Nothing is loaded yet: page_ is 1 and pages_ is 0, so both arrows start disabled.
    update_buttons();
}

void AlarmLogView::reload()
{
    if (loading_) {
        // However many requests arrive during a load, they leave one flag and so cause one further
        // load.
        reload_pending_ = true;
        return;
    }
    // Text typed but not yet submitted counts too: pressing ▶ then shows page 1 of the new search,
    // not the next page of the old one.
    const Query query{active_only_->isChecked(), search_->text().trimmed()};
    // Other matches make other pages: page 7 of the old list means nothing in the new one.
    if (last_query_ && *last_query_ != query) {
        page_ = 1;
    }
    last_query_ = query;
    fetch(true);
}

void AlarmLogView::fetch(bool may_step_back)
{
    set_busy(true);
    // Page, filter and text are copied here on the GUI thread, since the call runs off it and must
    // not touch the widgets.
    calls_.start(
        this, client_,
        [page = page_, active_only = active_only_->isChecked(),
         query = search_->text().trimmed().toStdString()](KorvelClient& client) {
            return client.alarmlog(page, PAGE_SIZE, active_only, query);
        },
        [this, may_step_back](const json& answer) {
            // The log may have shrunk below the page asked for: show its last page, not an
            // empty one.
            const std::int64_t pages = page_count(alarm_total(answer));
            // If page 7 was asked for and the total is now 450, there are 5 pages, so page 5 is
            // fetched. The second try passes false, which rules out an endless chase after a
            // shrinking log.
            if (may_step_back && page_ > pages) {
                page_ = static_cast<int>(pages);
                // The view stays busy between the two requests, so a reload asked for meanwhile
                // still waits.
                fetch(false);
                return;
            }
            set_busy(false);
            show_page(answer);
            // set_busy has already set the arrows, but from the old pages_; show_page has changed
            // it since.
            update_buttons();
            // Must follow set_busy(false): while loading_ is set, reload would only raise the flag
            // again.
            reload_if_asked();
        },
        [this](const Failure& failure) {
            set_busy(false);
            // The rows and page_ stay as they are, so a refresh asks for the same page again.
            load_failed(failure.message);
            reload_if_asked();
        });
}

void AlarmLogView::set_client(std::shared_ptr<KorvelClient> client)
{
    client_ = std::move(client);
}

void AlarmLogView::reload_shown()
{
    if (loaded_) {
        reload();
    }
}

void AlarmLogView::focus_search()
{
    search_->setFocus(Qt::ShortcutFocusReason);
    search_->selectAll();
}

void AlarmLogView::set_busy(bool busy)
{
    loading_ = busy;
    // The search field stays enabled during a load, so Enter can still ask for another one.
    refresh_->setEnabled(!busy);
    active_only_->setEnabled(!busy);
    if (busy) {
        prev_->setEnabled(false);
        next_->setEnabled(false);
        page_label_->setText(u"Hämtar…"_s);
        // Drops the tooltip that an earlier failure may have left.
        page_label_->setToolTip(QString());
        view_->setCursor(Qt::BusyCursor);
        return;
    }
    update_buttons();
    view_->unsetCursor();
}

void AlarmLogView::reload_if_asked()
{
    if (std::exchange(reload_pending_, false)) {
        reload();
    }
}

void AlarmLogView::load_failed(const QString& message)
{
    const QString shown = display_text(message);
    page_label_->setText(shown);
    page_label_->setToolTip(plain_tooltip(shown == message ? QString() : message));
}

void AlarmLogView::show_page(const json& answer)
{
    loaded_ = true;

    const std::int64_t total = alarm_total(answer);
    const std::int64_t pages = page_count(total);
    pages_ = pages;
    // Needed after the second try, whose answer may report fewer pages still.
    page_ = static_cast<int>(std::min<std::int64_t>(page_, pages));
    const QString page =
        QString::fromStdString(jr::text_with_default(answer, "page", std::to_string(page_)));
    // One arg call fills the three places together, so a "%2" in the server's page text is not
    // taken for a placeholder.
    page_label_->setText(
        u"Sida %1 / %2 (%3 larm)"_s.arg(page, QString::number(pages), QString::number(total)));

    // Clearing the model removes its header labels as well, so they are set again each time.
    model_->clear();
    model_->setHorizontalHeaderLabels(COLUMNS);
    for (const json& alarm : jr::list(answer, "items")) {
        model_->appendRow(alarm_row(alarm));
    }
    // Uses the text that was sent, as the field may have been edited since. Without a search text,
    // an empty page gets no notice.
    const QString search = last_query_ ? last_query_->text : QString();
    no_match_->show_text(model_->rowCount() == 0 && !search.isEmpty() ? no_match_text(search)
                                                                      : QString());
    fit_columns();
}

void AlarmLogView::update_buttons()
{
    prev_->setEnabled(page_ > 1);
    next_->setEnabled(page_ < pages_);
}

void AlarmLogView::fit_columns_later()
{
    if (fit_pending_) {
        return;
    }
    fit_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Reset before measuring, so that a later change can schedule a new pass.
        fit_pending_ = false;
        fit_columns();
    });
}

void AlarmLogView::fit_columns()
{
    for (int column = 0; column < model_->columnCount(); ++column) {
        view_->resizeColumnToContents(column);
    }
}

void AlarmLogView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A first load that failed leaves loaded_ false, so showing the tab again retries it.
    if (!loaded_ && !loading_) {
        reload();
    }
}

void AlarmLogView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The view and its header take the new font or style in the same pass as this widget,
    // so the widths are measured once that pass is over.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::PaletteChange) {
        fit_columns_later();
    }
}

void AlarmLogView::go(int delta)
{
    // Only the lower end is held here; a page past the end is brought back in fetch.
    page_ = std::max(1, page_ + delta);
    reload();
}

} // namespace korvel
