#pragma once
// The window's status bar: a message that does not fit before the permanent texts on the
// right is cut with "…", and the whole of it is in the tooltip.

#include <QStatusBar>
#include <QString>

namespace korvel {

class StatusBar final : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent);
    Q_DISABLE_COPY_MOVE(StatusBar)

    // The message as it is drawn: cut to the room left of the permanent texts.
    QString shown_message() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the message goes: from the left edge to the first permanent text.
    QRect message_rect() const;
};

} // namespace korvel
