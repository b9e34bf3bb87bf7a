#pragma once
// Text from the server or the user is shown as it is: Qt reads any text that looks like HTML
// as rich text (a heading, an image, a link whose shown address is not its target), tooltips
// included. The widgets' side of this is ui/plain_text.h.

#include <QString>

namespace korvel {

// A tooltip that shows `text` literally: text that Qt would take for rich text is escaped
// and given as rich text that draws it as it stands, line breaks and spaces kept. A tray
// notice's text takes the same form: Qt's own balloon reads it as a tooltip does.
QString plain_tooltip(const QString& text);

} // namespace korvel
