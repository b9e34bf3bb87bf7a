#include "ui/plain_text.h"

#include <algorithm>

#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>

namespace korvel {

// A message box sizes itself by its text alone and breaks a line early, so that a short
// text cuts its title and an address is split at its "//". A spacer as wide as the title
// (with room for the title bar's buttons), or as the text up to a limit, keeps both whole.
void message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    plain_labels(&box);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        constexpr int TITLE_BAR_BUTTONS = 160;
        constexpr int ICON_ROOM = 80;
        constexpr int WIDTH_MAX = 700;
        const QFontMetrics metrics = box.fontMetrics();
        const int width =
            std::max(metrics.horizontalAdvance(title) + TITLE_BAR_BUTTONS,
                     std::min(metrics.horizontalAdvance(text) + ICON_ROOM, WIDTH_MAX));
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
}

QLabel* plain_label(QLabel* label)
{
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(label->textInteractionFlags()
                                   & ~(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
    return label;
}

void plain_labels(QWidget* root)
{
    for (QLabel* label : root->findChildren<QLabel*>()) {
        plain_label(label);
    }
}

} // namespace korvel
