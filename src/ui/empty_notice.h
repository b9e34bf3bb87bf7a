#pragma once
// A line across an empty list or tree that says why it is empty, in place of a blank view.

#include <QLabel>
#include <QString>

class QAbstractItemView;

namespace korvel {

// "Inga träffar för "{text}"".
QString no_match_text(const QString& search);

class EmptyNotice final : public QLabel {
    Q_OBJECT
public:
    // Lies over the view's viewport, hidden until it has a text.
    explicit EmptyNotice(QAbstractItemView* view);
    Q_DISABLE_COPY_MOVE(EmptyNotice)

    // Shown with the text; an empty text hides it.
    void show_text(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace korvel
