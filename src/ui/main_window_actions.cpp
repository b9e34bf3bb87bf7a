// The operator actions on the rows of the overview and the problem list: the context menu,
// what its entries do, and the actions on many rows at once.

#include <memory>
#include <utility>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>

#include "core/error_boundary.h"
#include "core/status_words.h"
#include "ui/alarm_view.h"
#include "ui/chart_dialog.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/overview_pane.h"
#include "ui/plain_text.h"
#include "ui/problem_pane.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

// Turns a right-click on rows into menu entries and the chosen entry into calls to the server.
// run_menu pairs each menu action with a closure and runs the chosen one after the menu has
// closed; that closure may first prompt for a comment or a do-not-disturb period. The call then
// goes to calls_.start with its own copies of what it needs, and the callbacks report the outcome
// in the status bar or a message box. running_actions_ holds back a single-row action that is
// already under way, while busy_count_ is shared by single actions and batches, so every
// busy_begin needs its busy_end. Changes that went through end in action_succeeded.
constexpr int MESSAGE_MS = 5000;
// The status bar's message while an action waits for the server.
constexpr QStringView BUSY_SUFFIX = u" pågår…";

using Entries = std::vector<std::pair<QAction*, std::function<void()>>>;

// A row whose alarm waits for an acknowledgement.
bool may_acknowledge(const RowInfo& row)
{
    // All three conditions must hold, so a host row or an alarm that is already acknowledged is
    // never offered or sent for acknowledgement.
    return is_check(row.target) && is_alarming(row.status) && !row.acknowledged;
}

QString display_name(const Target& target)
{
    // Only a null name becomes "?"; a name that is empty but not null is returned as it is.
    return target.name.isNull() ? u"?"_s : target.name;
}

// The text serves twice: it is sent to the server as the scope, and scope_ids compares it with
// "port" and "plugin" to choose the ids. A target that is not a check gets the scope "host".
QString dnd_scope(const Target& target)
{
    if (is_check(target)) {
        return kind_text(target.kind);
    }
    return u"host"_s;
}

// The ids that a do-not-disturb request of the scope carries; the others stay null.
struct ScopeIds {
    Id host_id;
    Id plugin_id;
    Id port_id;
};

// Fills only the ids that the scope is identified by: a port by its port id alone, a plugin by
// host and plugin, a host by its host id. For a plugin 12 on host 7 the result is 7, 12 and null.
// sessions_of compares against the same ids, so a session created from a row is found again from
// that row.
ScopeIds scope_ids(const Target& target)
{
    const QString scope = dnd_scope(target);
    if (scope == u"port"_s) {
        return {{}, {}, target.port_id};
    }
    if (scope == u"plugin"_s) {
        return {target.host_id, target.plugin_id, {}};
    }
    return {target.host_id, {}, {}};
}

std::function<void(KorvelClient&)> dnd_call(const Target& target, std::optional<int> minutes,
                                            const std::string& reason)
{
    // Scope and ids are worked out here and captured by value, because the closure runs later, off
    // the GUI thread, when the dialog that supplied the minutes and the reason is gone.
    const ScopeIds ids = scope_ids(target);
    return [scope = dnd_scope(target).toStdString(), ids, minutes, reason](KorvelClient& client) {
        client.dnd_create(scope, ids.host_id, ids.plugin_id, ids.port_id, minutes, reason);
    };
}

bool same_id(const json& ids, std::string_view key, const Id& id)
{
    // Two null ids count as equal. That lets sessions_of demand that the ids a scope leaves out
    // are null in the session as well.
    return jr::id(ids, key) == id;
}

// The sessions of `sessions` that silence exactly this row: its scope and its ids.
std::vector<Id> sessions_of(const json& sessions, const Target& target)
{
    const std::string scope = dnd_scope(target).toStdString();
    const ScopeIds want = scope_ids(target);
    std::vector<Id> found;
    // An answer that is not a list counts as no sessions, so end_dnd reports that none was found.
    if (!sessions.is_array()) {
        return found;
    }
    for (const json& session : sessions) {
        const json& ids = jr::object(session, "ids");
        if (jr::text_or(session, "scope", "") == scope && same_id(ids, "host_id", want.host_id)
            && same_id(ids, "plugin_id", want.plugin_id) && same_id(ids, "port_id", want.port_id)) {
            // A session without an id cannot be cancelled, so it is left out and does not count as
            // found.
            if (const Id id = jr::id(session, "id")) {
                found.push_back(id);
            }
        }
    }
    return found;
}

// What ending do-not-disturb on a row found: the sessions cancelled, and whether a session of
// the whole host still covers a check's row.
struct DndEnded {
    std::size_t cancelled = 0;
    bool host_session = false;
};

// Whether a session of the whole host covers the row's host.
bool host_session_covers(const json& sessions, const Target& target)
{
    if (!sessions.is_array()) {
        return false;
    }
    for (const json& session : sessions) {
        // Only the host id is compared here, as the scope already says that the session is for a
        // whole host.
        if (jr::text_or(session, "scope", "") == "host"
            && same_id(jr::object(session, "ids"), "host_id", target.host_id)) {
            return true;
        }
    }
    return false;
}

QString id_text(const Id& id)
{
    // The dash keeps the place of a null id, so the parts of an action key stay in fixed
    // positions.
    return id ? QString::number(*id) : u"-"_s;
}

// What makes two actions the same: the action and the row it is for.
QString action_key(const QString& description, const Target& target)
{
    // The kind is part of the key because rechecking a plugin and rechecking its host share the
    // description "Recheck". For host 7 and plugin 12 without a port, the key ends in "/7/12/-".
    return description + u'/' + kind_text(target.kind) + u'/' + id_text(target.host_id) + u'/'
           + id_text(target.plugin_id) + u'/' + id_text(target.port_id);
}

} // namespace

// Batch entries take precedence. The clicked row's own entries are added only when there is no
// selection to act on or when the selection gave no batch entry, for instance because the user may
// not operate.
void MainWindow::run_menu(const RowInfo& clicked, const std::vector<RowInfo>& selected,
                          const QPoint& global_position, bool problems)
{
    std::function<void()> chosen;
    {
        QMenu menu(this);
        Entries entries;
        if (!selected.empty()) {
            add_batch_entries(menu, selected, entries);
        }
        if (entries.empty()) {
            add_row_entries(menu, clicked, problems, entries);
        }
        if (entries.empty()) {
            return;
        }
        // exec blocks until the menu closes and returns null when it is dismissed. Null matches no
        // entry, so `chosen` stays empty and nothing runs.
        const QAction* picked = menu.exec(global_position);
        for (auto& [action, run] : entries) {
            if (action == picked) {
                // Moved out of `entries`, which is destroyed together with the menu at the end of
                // this block.
                chosen = std::move(run);
            }
        }
    }
    // The menu is gone by now: the entry's prompts and calls run outside its event handling.
    if (chosen) {
        chosen();
    }
}

// Entries that change something on the server depend on can_operate_; the chart of a check and the
// jumps to the tree do not. A kind that is neither check nor host gets at most a jump.
void MainWindow::add_row_entries(QMenu& menu, const RowInfo& row, bool problems, Entries& entries)
{
    const auto add = [&](const QString& text, std::function<void()> run) {
        entries.emplace_back(menu.addAction(text), std::move(run));
    };
    // A reference to the caller's row, but the closures below capture `target` by value, so each
    // owns a copy that outlives the row.
    const Target& target = row.target;
    if (is_check(target)) {
        if (can_operate_) {
            if (may_acknowledge(row)) {
                add(u"Kvittera…"_s, [this, target] { acknowledge(target); });
            }
            if (row.acknowledged) {
                add(u"Avkvittera"_s, [this, target] { unacknowledge(target); });
            }
            add(u"Stör ej…"_s, [this, target] { dnd(target); });
            if (row.dnd) {
                add(u"Avsluta Stör ej"_s, [this, target] { end_dnd(target); });
            }
            // A recheck is offered for plugins and, further down, for hosts, but not for ports.
            if (target.kind == TargetKind::plugin) {
                add(u"Kör recheck"_s, [this, target] { recheck(target); });
            }
            menu.addSeparator();
        }
        add(u"Graf…"_s, [this, target] { chart(target); });
    } else if (target.kind == TargetKind::host && can_operate_) {
        add(u"Kör recheck (alla checkar)"_s, [this, target] { recheck_host(target); });
        add(u"Stör ej hela enheten…"_s, [this, target] { dnd(target); });
        if (row.dnd) {
            add(u"Avsluta Stör ej"_s, [this, target] { end_dnd(target); });
        }
    }

    const QString key = row.tree_key;
    // From the problem list the jump leads to the overview. Within the overview it is useful only
    // while a search hides part of the tree; otherwise the text stays empty and no entry is added.
    const QString extra = problems                 ? u"Visa i översikten"_s
                          : overview_->searching() ? u"Visa i hela trädet"_s
                                                   : QString();
    if (!extra.isEmpty() && !key.isEmpty()) {
        // The separator is needed only when something stands above it.
        if (!entries.empty()) {
            menu.addSeparator();
        }
        if (problems) {
            add(extra, [this, key] { show_in_overview(key); });
        } else {
            add(extra, [this, key] { overview_->show_in_whole_tree(key); });
        }
    }
}

// One row can land in several lists, and each entry shows the size of its own list. Selecting an
// alarming, unacknowledged plugin, an acknowledged port and a host gives 1 to acknowledge, 3 to
// silence and 2 to recheck.
void MainWindow::add_batch_entries(QMenu& menu, const std::vector<RowInfo>& rows, Entries& entries)
{
    if (!can_operate_) {
        // Leaving `entries` empty makes run_menu fall back to the entries of the clicked row.
        return;
    }
    std::vector<Target> ack;
    std::vector<Target> silence;
    std::vector<Target> recheck;
    for (const RowInfo& row : rows) {
        const Target& target = row.target;
        if (may_acknowledge(row)) {
            ack.push_back(target);
        }
        if (is_check(target) || target.kind == TargetKind::host) {
            silence.push_back(target);
        }
        if (target.kind == TargetKind::plugin || target.kind == TargetKind::host) {
            recheck.push_back(target);
        }
    }
    const auto add = [&](const QString& text, std::function<void()> run) {
        // The action pointer belongs to the menu and serves only to recognise the picked entry
        // while the menu exists.
        entries.emplace_back(menu.addAction(text), std::move(run));
    };
    if (!ack.empty()) {
        add(u"Kvittera "_s + QString::number(ack.size()) + u" larm…"_s,
            [this, ack] { batch_acknowledge(ack); });
    }
    if (!silence.empty()) {
        add(u"Stör ej för "_s + QString::number(silence.size()) + u"…"_s,
            [this, silence] { batch_dnd(silence); });
    }
    if (!recheck.empty()) {
        add(u"Kör recheck ("_s + QString::number(recheck.size()) + u')',
            [this, recheck] { batch_recheck(recheck); });
    }
}

// The path for an action on one row whose call returns nothing to the window. end_dnd needs a
// result from its call and run_batch collects failures, so those two start their calls themselves.
void MainWindow::run_action(const QString& description, const Target& target,
                            std::function<void(KorvelClient&)> call)
{
    const QString key = action_key(description, target);
    // insert reports false when the key is already there: the same action on this row is still
    // waiting, and the new request is dropped. This must come before busy_begin, or the early
    // return would leave the busy count one too high.
    if (!running_actions_.insert(key).second) {
        return;
    }
    busy_begin(description);
    calls_.start(
        this, client_, std::move(call),
        [this, key, description] {
            action_ended(key);
            statusBar()->showMessage(QString(description + u" utförd"_s), MESSAGE_MS);
            action_succeeded();
        },
        [this, key, description](const Failure& failure) {
            // Released before the box is shown, so that the busy sign is gone and the same action
            // can be tried again.
            action_ended(key);
            message_box(this, QMessageBox::Warning, u"Korvel"_s,
                        display_text(description + u" misslyckades: "_s + failure.message));
        });
}

void MainWindow::action_ended(const QString& key)
{
    running_actions_.erase(key);
    busy_end();
}

void MainWindow::busy_begin(const QString& description)
{
    // Only the step from 0 to 1 turns the busy sign on; further actions merely raise the count.
    // The message below is set each time, so the status bar names the action started last.
    if (busy_count_++ == 0) {
        overview_->set_busy(true);
        problems_->set_busy(true);
    }
    // Seen also while a server that hangs keeps the call waiting.
    statusBar()->showMessage(description + BUSY_SUFFIX);
}

// With two actions under way the first end takes the count from 2 to 1 and leaves the sign on; the
// second takes it to 0 and removes it.
void MainWindow::busy_end()
{
    if (--busy_count_ > 0) {
        return;
    }
    overview_->set_busy(false);
    problems_->set_busy(false);
    // Cleared only if it is still a busy message. The result of another action that ended shortly
    // before keeps its full display time.
    if (statusBar()->currentMessage().endsWith(BUSY_SUFFIX)) {
        statusBar()->clearMessage();
    }
}

void MainWindow::action_succeeded()
{
    // The tree, the problem list and the alarm log show the effect at once.
    poller_->refresh_now();
    alarm_view_->reload_shown();
}

// The keys come from a notice and may be out of date, so the rows are looked up again and filtered
// by their present state. The list is brought forward first, even for a user who may not
// acknowledge.
void MainWindow::acknowledge_problems(const QStringList& keys)
{
    show_problems(keys);
    if (!can_operate_) {
        return; // the right may have gone with a new login since the notice
    }
    std::vector<Target> targets;
    for (const RowInfo& row : problems_->rows_of(keys)) {
        if (may_acknowledge(row)) {
            targets.push_back(row.target);
        }
    }
    if (targets.empty()) {
        statusBar()->showMessage(u"Inget av larmen väntar längre på kvittens"_s, MESSAGE_MS);
    } else if (targets.size() == 1) {
        // A single problem takes the ordinary path, with its name in the prompt and the guard
        // against a repeated action.
        acknowledge(targets.front());
    } else {
        batch_acknowledge(targets);
    }
}

void MainWindow::acknowledge(const Target& target)
{
    const std::optional<QString> comment = ask_ack_comment(this, display_name(target));
    // Only a missing value stops the action; an empty comment is still sent.
    if (!comment) {
        return;
    }
    run_action(u"Kvittensen"_s, target,
               [target, comment = comment->toStdString()](KorvelClient& client) {
                   client.acknowledge(target.host_id, target.plugin_id, target.port_id, comment);
               });
}

void MainWindow::unacknowledge(const Target& target)
{
    run_action(u"Avkvitteringen"_s, target, [target](KorvelClient& client) {
        client.unacknowledge(target.host_id, target.plugin_id, target.port_id);
    });
}

void MainWindow::dnd(const Target& target)
{
    DndDialog dialog(display_name(target), this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    run_action(u"Stör ej"_s, target,
               dnd_call(target, dialog.minutes(), dialog.reason().toStdString()));
}

// Sessions are looked up on the server when the action runs, not taken from the row, because
// cancelling needs their ids. More than one session may match, and each is cancelled.
void MainWindow::end_dnd(const Target& target)
{
    const QString name = display_name(target);
    busy_begin(u"Avsluta Stör ej"_s);
    calls_.start(
        this, client_,
        [target](KorvelClient& client) {
            const json sessions = client.dnd_sessions();
            const std::vector<Id> ids = sessions_of(sessions, target);
            for (const Id& id : ids) {
                client.dnd_cancel(id);
            }
            // Asked only for checks: on a host row sessions_of has already matched the host's own
            // sessions. For a check silenced only through its host, the result is 0 cancelled and
            // host_session true, which leads to the hint about the host's row.
            return DndEnded{ids.size(), is_check(target) && host_session_covers(sessions, target)};
        },
        [this, name](const DndEnded& ended) {
            busy_end();
            // Nothing cancelled means nothing changed, so the views are refreshed only in this
            // branch.
            if (ended.cancelled > 0) {
                statusBar()->showMessage(u"Stör ej avslutat för "_s + name, MESSAGE_MS);
                action_succeeded();
                return;
            }
            QString text = u"Ingen Stör ej-period hittades för "_s + name + u'.';
            if (ended.host_session) {
                text += u"\nPerioden gäller hela enheten: avsluta den från enhetens rad."_s;
            }
            message_box(this, QMessageBox::Information, u"Korvel"_s, text);
        },
        [this](const Failure& failure) {
            busy_end();
            message_box(this, QMessageBox::Warning, u"Korvel"_s,
                        display_text(u"Avsluta Stör ej misslyckades: "_s + failure.message));
        });
}

void MainWindow::recheck(const Target& target)
{
    run_action(u"Recheck"_s, target, [target](KorvelClient& client) {
        client.recheck_plugin(target.host_id, target.plugin_id);
    });
}

void MainWindow::recheck_host(const Target& target)
{
    run_action(u"Recheck"_s, target,
               [target](KorvelClient& client) { client.recheck_host(target.host_id); });
}

// Asks once, and the same comment goes with every row. Each call holds its own copy of target and
// text.
void MainWindow::batch_acknowledge(const std::vector<Target>& targets)
{
    const std::optional<QString> comment =
        ask_ack_comment(this, QString::number(targets.size()) + u" larm"_s);
    if (!comment) {
        return;
    }
    std::vector<BatchCall> calls;
    for (const Target& target : targets) {
        calls.push_back(
            {display_name(target), [target, text = comment->toStdString()](KorvelClient& client) {
                 client.acknowledge(target.host_id, target.plugin_id, target.port_id, text);
             }});
    }
    run_batch(u"Kvittensen"_s, std::move(calls));
}

// One dialog covers all the rows, but the scope is worked out per row by dnd_call, so hosts,
// plugins and ports can be mixed in one batch.
void MainWindow::batch_dnd(const std::vector<Target>& targets)
{
    DndDialog dialog(QString::number(targets.size()) + u" rader"_s, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    std::vector<BatchCall> calls;
    for (const Target& target : targets) {
        calls.push_back({display_name(target),
                         dnd_call(target, dialog.minutes(), dialog.reason().toStdString())});
    }
    run_batch(u"Stör ej"_s, std::move(calls));
}

void MainWindow::batch_recheck(const std::vector<Target>& targets)
{
    std::vector<BatchCall> calls;
    for (const Target& target : targets) {
        calls.push_back({display_name(target), [target](KorvelClient& client) {
                             // add_batch_entries lets only hosts and plugins into this list, so
                             // whatever is not a host can be treated as a plugin.
                             if (target.kind == TargetKind::host) {
                                 client.recheck_host(target.host_id);
                             } else {
                                 client.recheck_plugin(target.host_id, target.plugin_id);
                             }
                         }});
    }
    run_batch(u"Recheck"_s, std::move(calls));
}

void MainWindow::run_batch(const QString& description, std::vector<BatchCall> calls)
{
    // Counted before `calls` is moved into the closure below, after which its size can no longer
    // be relied on.
    const auto total = qsizetype(calls.size());
    busy_begin(description);
    calls_.start(
        this, client_,
        [calls = std::move(calls)](KorvelClient& client) {
            // The rows whose call failed, with the reason.
            std::vector<std::pair<QString, QString>> failures;
            for (const BatchCall& one : calls) {
                // The catch sits inside the loop so that an ApiError on one row is noted and the
                // remaining rows still get their calls. Other exceptions are not caught here and
                // end the loop.
                try {
                    one.call(client);
                } catch (const ApiError& error) {
                    failures.emplace_back(one.name, QString::fromStdString(error.message));
                }
            }
            return failures;
        },
        [this, description, total](const std::vector<std::pair<QString, QString>>& failures) {
            busy_end();
            // With 5 calls of which 2 failed, `done` is 3 and the summary reads "3 av 5"; the box
            // then lists the two names with their reasons.
            const qsizetype done = total - qsizetype(failures.size());
            const QString summary = description + u" utförd för "_s + QString::number(done)
                                    + u" av "_s + QString::number(total);
            if (failures.empty()) {
                statusBar()->showMessage(summary, MESSAGE_MS);
            } else {
                QStringList lines{summary + u". Misslyckades:"_s};
                for (const auto& [name, reason] : failures) {
                    lines << name + u": "_s + reason;
                }
                message_box(this, QMessageBox::Warning, u"Korvel"_s,
                            display_text(lines.join(u'\n')));
            }
            // Even a partly failed batch has changed something and needs the refresh; one where
            // each row failed does not.
            if (done > 0) {
                action_succeeded();
            }
        },
        [this, description](const Failure& failure) {
            busy_end();
            message_box(this, QMessageBox::Warning, u"Korvel"_s,
                        display_text(description + u" misslyckades: "_s + failure.message));
        });
}

} // namespace korvel
