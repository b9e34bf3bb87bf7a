/*
 * Reaches into an AlarmLogView so that a test can drive and inspect it directly. The widget
 * accessors return the view's own pointers, so a click or edit through them acts on the live view.
 * The page number and loading flag are returned by value and must be read again after each step.
 */
#pragma once
// The alarm log tab's parts as tests and fuzz targets reach them.

#include <cstddef>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>

#include "api/json_read.h"
#include "ui/alarm_view.h"

namespace korvel {

struct AlarmLogViewAccess {
    static QLineEdit* search(AlarmLogView& v) { return v.search_; }
    static QCheckBox* active_only(AlarmLogView& v) { return v.active_only_; }
    static QPushButton* prev(AlarmLogView& v) { return v.prev_; }
    static QPushButton* next(AlarmLogView& v) { return v.next_; }
    static QLabel* page_label(AlarmLogView& v) { return v.page_label_; }
    static QStandardItemModel* model(AlarmLogView& v) { return v.model_; }
    static QTreeView* view(AlarmLogView& v) { return v.view_; }
    static int page(AlarmLogView& v) { return v.page_; }
    static QPushButton* refresh(AlarmLogView& v) { return v.refresh_; }
    static bool loading(const AlarmLogView& v) { return v.loading_; }
    static std::size_t running(const AlarmLogView& v) { return v.calls_.running(); }
    // An answer shown as the page `current_page` asked for.
    static void show_page(AlarmLogView& v, int current_page, const json& answer)
    {
        // The view's show_page takes only the answer, so the page number must be stored first:
        // with current_page 3, page_ is already 3 when the answer is handled.
        v.page_ = current_page;
        v.show_page(answer);
    }
};

} // namespace korvel
