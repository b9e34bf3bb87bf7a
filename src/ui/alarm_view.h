#pragma once
// The "Larmlogg" tab: the server's alarm history, a page of 100 at a time.

#include <cstdint>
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

namespace korvel {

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

    // `client` belongs to the main window and outlives the view.
    explicit AlarmLogView(KorvelClient& client, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(AlarmLogView)

    void reload();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend struct AlarmLogViewAccess;
    void go(int delta);
    // The answer for page_, or nullopt after a failure (its text is then in the label).
    std::optional<json> fetch();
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

    KorvelClient& client_;
    int page_ = 1;
    // 0 until a load has succeeded.
    std::int64_t pages_ = 0;
    std::optional<Query> last_query_;
    bool loaded_ = false;
    bool fit_pending_ = false;
    QLineEdit* search_;
    QCheckBox* active_only_;
    QPushButton* prev_;
    QPushButton* next_;
    QLabel* page_label_;
    QStandardItemModel* model_;
    QTreeView* view_;
};

} // namespace korvel
