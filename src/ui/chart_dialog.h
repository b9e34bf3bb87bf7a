#pragma once
// The chart of one metric of a check or port, fetched off the GUI thread.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

#include "api/api_client.h"
#include "core/background_call.h"
#include "core/error_boundary.h"
#include "core/metric_series.h"
#include "core/poller.h"
#include "core/tree_model.h"

namespace korvel {

void apply_chart_theme(QChart* chart);
void apply_axis_theme(std::initializer_list<QAbstractAxis*> axes);

class ChartDialog final : public QDialog {
    Q_OBJECT
public:
    struct Period {
        int hours;
        QString label;
    };
    static inline const std::vector<Period> HOURS_CHOICES = {{1, QStringLiteral("1 timme")},
                                                             {8, QStringLiteral("8 timmar")},
                                                             {24, QStringLiteral("24 timmar")},
                                                             {168, QStringLiteral("7 dagar")},
                                                             {720, QStringLiteral("30 dagar")}};

    // Deletes itself when closed.
    ChartDialog(std::shared_ptr<KorvelClient> client, const Target& target,
                QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ChartDialog)

private:
    friend struct ChartDialogAccess;
    void set_loading(const QString& text);
    // Shows why the fetch failed and offers `retry` in place of a plot.
    void load_failed(const Failure& failure, std::function<void()> retry);
    void retry();
    void load_labels();
    void labels_loaded(const json& answer);
    void reload();
    void series_loaded(int request, const json& answer);
    void draw(const nlohmann::json& answer);

    std::shared_ptr<KorvelClient> client_;
    Target target_;
    QComboBox* label_box_;
    QComboBox* hours_box_;
    QChartView* chart_view_;
    QLabel* error_label_;
    QPushButton* retry_button_;
    std::function<void()> retry_;
    int request_seq_ = 0;
    // Last: the calls end before the rest of the dialog goes.
    BackgroundCalls calls_;
};

} // namespace korvel
