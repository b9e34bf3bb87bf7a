#pragma once
// The "Larmlogg" tab: the server's alarm history, a page of 100 at a time.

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

private:
    friend struct AlarmLogViewAccess;
    void go(int delta);
    // One answer of the server: the page label and the rows.
    void show_page(const json& answer);

    KorvelClient& client_;
    int page_ = 1;
    bool loaded_ = false;
    QLineEdit* search_;
    QCheckBox* active_only_;
    QPushButton* prev_;
    QPushButton* next_;
    QLabel* page_label_;
    QStandardItemModel* model_;
    QTreeView* view_;
};

} // namespace korvel
