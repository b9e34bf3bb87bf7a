/*
 * Lays a text label over the viewport of a list or tree and keeps it the size of that viewport.
 * show_text places the label and shows or hides it; the event filter that the constructor installs
 * on the viewport follows later resizes.
 */
#include "ui/empty_notice.h"

#include <QAbstractItemView>
#include <QEvent>

using namespace Qt::StringLiterals;

namespace korvel {

QString no_match_text(const QString& search)
{
    return u"Inga träffar för \""_s + search + u'"';
}

EmptyNotice::EmptyNotice(QAbstractItemView* view) : QLabel(view->viewport())
{
    setTextFormat(Qt::PlainText); // the search text is the user's
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setMargin(24);
    setWordWrap(true);
    setForegroundRole(QPalette::PlaceholderText);
    // Clicks and the context menu reach the view below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    view->viewport()->installEventFilter(this);
    hide();
}

void EmptyNotice::show_text(const QString& text)
{
    setText(text);
    setGeometry(parentWidget()->rect());
    setVisible(!text.isEmpty());
}

bool EmptyNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    // The resize is only observed: the base filter returns false, so the viewport still handles
    // the event itself.
    return QLabel::eventFilter(watched, event);
}

} // namespace korvel
