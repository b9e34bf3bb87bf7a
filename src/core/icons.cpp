#include "core/icons.h"

#include <map>
#include <tuple>

#include <QFont>
#include <QGuiApplication>
#include <QLineF>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPixmap>
#include <QRectF>

#include "core/status_words.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

// Icons start fully transparent; only the painted shape shows.
QPixmap blank_square(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

enum class Shape { Badge, Dot, NoContact };

// Every tree rebuild, status payload and blink asks for the same few pictures again. A new
// QIcon each time would also be a new key in Qt's pixmap cache, which then fills up with
// copies of the same picture; so one icon per shape, colour and size is kept. GUI thread
// only, like every QPixmap.
template <typename Paint>
QIcon shared_icon(Shape shape, const QColor& color, int size, Paint paint)
{
    static std::map<std::tuple<Shape, QRgb, int>, QIcon> icons;
    const auto key = std::make_tuple(shape, color.rgba(), size);
    if (const auto found = icons.find(key); found != icons.end()) {
        return found->second;
    }
    QPixmap pixmap = blank_square(size);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        paint(painter);
    }
    return icons.emplace(key, QIcon(pixmap)).first->second;
}

} // namespace

namespace detail {

bool is_dark_color(const QColor& window)
{
    // The luminance as an exact fraction: (299 r + 587 g + 114 b) / 1000 < 128.
    return 299 * window.red() + 587 * window.green() + 114 * window.blue() < 128 * 1000;
}

bool dark_mode()
{
    // Without a GUI application there is no palette: the light tables apply.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return false;
    }
    return is_dark_color(QGuiApplication::palette().color(QPalette::Window));
}

} // namespace detail

namespace {

QColor color_in(bool dark, const QString& status, bool handled)
{
    const StatusWord* row = status_word(QStringView(status));
    if (row == nullptr) { // any text that is not a status word
        row = status_word(QStringView(u"pending"));
    }
    const QLatin1StringView handled_color = dark ? row->handled_color_dark : row->handled_color;
    if (handled && !handled_color.isEmpty()) {
        return QColor::fromString(handled_color);
    }
    return QColor::fromString(dark ? row->color_dark : row->color);
}

} // namespace

QColor status_color(const QString& status, bool handled)
{
    return color_in(detail::dark_mode(), status, handled);
}

QColor badge_color(const QString& status)
{
    return color_in(false, status, false);
}

namespace {

// The rounded square with a white "K".
void paint_badge(QPainter& painter, int size)
{
    const double radius = 0.18 * size;
    painter.drawRoundedRect(QRectF(0, 0, size, size), radius, radius, Qt::AbsoluteSize);

    const int point_size = static_cast<int>(0.55 * size);
    if (point_size > 0) {
        QFont font(QStringLiteral("Arial"));
        font.setWeight(QFont::Bold);
        font.setPointSize(point_size);
        painter.setFont(font);
        painter.setPen(QColor(0xff, 0xff, 0xff));
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("K"));
    }
}

} // namespace

QIcon korvel_icon(const QString& status, int size)
{
    if (size <= 0) {
        return {};
    }
    return shared_icon(Shape::Badge, badge_color(status), size,
                       [size](QPainter& painter) { paint_badge(painter, size); });
}

QIcon no_contact_icon(int size)
{
    if (size <= 0) {
        return {};
    }
    return shared_icon(Shape::NoContact, badge_color(u"none"_s), size, [size](QPainter& painter) {
        paint_badge(painter, size);
        // A dark stroke in a white rim, corner to corner: readable at tray size on any panel.
        const QLineF stroke(0.2 * size, 0.8 * size, 0.8 * size, 0.2 * size);
        painter.setPen(QPen(QColor(0xff, 0xff, 0xff), 0.22 * size, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(stroke);
        painter.setPen(QPen(QColor(0x1f, 0x29, 0x37), 0.12 * size, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(stroke);
    });
}

QIcon dot_icon(const QString& status, int size, bool handled)
{
    if (size <= 0) {
        return {};
    }
    return shared_icon(Shape::Dot, status_color(status, handled), size, [size](QPainter& painter) {
        painter.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    });
}

} // namespace korvel
