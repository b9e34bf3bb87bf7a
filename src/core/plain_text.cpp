#include "core/plain_text.h"

#include <QTextDocument>

namespace korvel {

QString plain_tooltip(const QString& text)
{
    // Only text that Qt would read as rich text is changed, so that every other tooltip keeps
    // its plain layout.
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

} // namespace korvel
