#include "ui/status_bar.h"

#include <algorithm>

#include <QPainter>
#include <QSizeGrip>
#include <QStyleOption>

#include "core/plain_text.h"

namespace korvel {
namespace {

// Qt's own margins around a status bar's message.
constexpr int MESSAGE_LEFT = 6;
constexpr int MESSAGE_RIGHT = 12;

} // namespace

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent)
{
    connect(this, &QStatusBar::messageChanged, this,
            [this](const QString& message) { setToolTip(plain_tooltip(message)); });
}

QRect StatusBar::message_rect() const
{
    // While a message shows, Qt hides the normal widgets: those still visible are permanent.
    int right = width() - MESSAGE_RIGHT;
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible() && qobject_cast<const QSizeGrip*>(child) == nullptr) {
            right = std::min(right, child->geometry().left() - MESSAGE_RIGHT);
        }
    }
    return {MESSAGE_LEFT, 0, std::max(0, right - MESSAGE_LEFT), height()};
}

QString StatusBar::shown_message() const
{
    return fontMetrics().elidedText(currentMessage(), Qt::ElideRight, message_rect().width());
}

void StatusBar::paintEvent(QPaintEvent* event)
{
    if (currentMessage().isEmpty()) {
        QStatusBar::paintEvent(event);
        return;
    }
    // As Qt draws it, with the message cut where it would run into the permanent texts.
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible() && qobject_cast<QSizeGrip*>(child) == nullptr) {
            QStyleOption frame;
            frame.rect = child->geometry().adjusted(-2, -1, 2, 1);
            frame.palette = palette();
            frame.state = QStyle::State_None;
            style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &frame, &painter, child);
        }
    }
    painter.setPen(palette().windowText().color());
    painter.drawText(message_rect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                     shown_message());
}

} // namespace korvel
