/*
 * Opens a ChartDialog's widgets, client and running calls to a test, and lets it hand the dialog
 * an answer directly through draw. The widget accessors dereference the dialog's pointers, so
 * those widgets must exist, and the references must not outlive them.
 */
#pragma once
// The chart dialog's parts as tests and fuzz targets reach them.

#include <cstddef>
#include <memory>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtCharts/QChartView>

#include "api/json_read.h"
#include "ui/chart_dialog.h"

namespace korvel {

struct ChartDialogAccess {
    static QComboBox& labels(ChartDialog& dialog) { return *dialog.label_box_; }
    static QComboBox& hours(ChartDialog& dialog) { return *dialog.hours_box_; }
    static QChartView& view(ChartDialog& dialog) { return *dialog.chart_view_; }
    static QString status(ChartDialog& dialog) { return dialog.error_label_->text(); }
    // Returned by value, so the caller shares ownership: a held copy keeps the client alive after
    // the dialog is gone.
    static std::shared_ptr<const KorvelClient> client(ChartDialog& dialog)
    {
        return dialog.client_;
    }
    static BackgroundCalls& calls(ChartDialog& dialog) { return dialog.calls_; }
    static std::size_t running(const ChartDialog& dialog) { return dialog.calls_.running(); }
    static QPushButton& retry(ChartDialog& dialog) { return *dialog.retry_button_; }
    static void draw(ChartDialog& dialog, const json& answer) { dialog.draw(answer); }
};

} // namespace korvel
