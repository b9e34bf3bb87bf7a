#pragma once
// The "Larmlogg" tab: the server's alarm history, a page of 100 at a time.

#include <cstdint>
#include <memory>
#include <optional>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStringList>
#include <QTreeView>
#include <QWidget>

#include "api/api_client.h"
#include "api/json_read.h"
#include "core/background_call.h"

namespace korvel {

class EmptyNotice;

class AlarmLogView final : public QWidget {
    Q_OBJECT
public:
    static inline const QStringList COLUMNS = {
        QStringLiteral("Status"),         QStringLiteral("Enhet"),
        QStringLiteral("Check"),          QStringLiteral("Startad (UTC)"),
        QStringLiteral("Avslutad (UTC)"), QStringLiteral("Läge"),
        QStringLiteral("Notifierad"),     QStringLiteral("Kvitterad av"),
        QStringLiteral("Kommentar")};
    static constexpr int PAGE_SIZE = 100;

    // The view shares `client` with the main window; its loads keep it alive while they run.
    explicit AlarmLogView(std::shared_ptr<KorvelClient> client, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(AlarmLogView)

    // Loads the current page off the GUI thread; asked again while a load runs, the page is
    // loaded once more after it.
    void reload();
    // The client of a new login; the next load uses it.
    void set_client(std::shared_ptr<KorvelClient> client);
    // The page shown loaded again, after an action may have changed it; nothing before the
    // tab has loaded a page (it loads when first shown).
    void reload_shown();
    void focus_search();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend struct AlarmLogViewAccess;
    void go(int delta);
    // Loads page_ off the GUI thread. With `may_step_back`, a log that has shrunk below the
    // page asked for is asked once more, for its last page.
    void fetch(bool may_step_back);
    void set_busy(bool busy);
    void load_failed(const QString& message);
    void reload_if_asked();
    // One answer of the server: the page label and the rows.
    void show_page(const json& answer);
    void update_buttons();
    // Column widths follow the contents in the font and style in effect; a change of either
    // arrives after the rows were sized, so they are sized again once it has.
    void fit_columns_later();
    void fit_columns();

    // What a request asks for besides its page: a change starts at page 1.
    struct Query {
        bool active_only = false;
        QString text;
        bool operator==(const Query&) const = default;
    };

    std::shared_ptr<KorvelClient> client_;
    bool loading_ = false;
    bool reload_pending_ = false;
    int page_ = 1;
    // 0 until a load has succeeded.
    std::int64_t pages_ = 0;
    std::optional<Query> last_query_;
    bool loaded_ = false;
    bool fit_pending_ = false;
    QLineEdit* search_;
    QCheckBox* active_only_;
    QPushButton* refresh_;
    QPushButton* prev_;
    QPushButton* next_;
    QLabel* page_label_;
    QStandardItemModel* model_;
    QTreeView* view_;
    EmptyNotice* no_match_;
    // Last: the loads end before the rest of the view goes.
    BackgroundCalls calls_;
};

} // namespace korvel
