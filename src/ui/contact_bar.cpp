/*
 * Stacks two bars in one widget, both hidden from the start: one for lost contact, one for a lost
 * login. They are shown and hidden independently, so both can be up at once. The caller decides
 * when; the button on the lower bar only emits login_requested(), and the bar stays until
 * hide_login_lost() is called.
 */
#include "ui/contact_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/plain_text.h"

using namespace Qt::StringLiterals;

namespace korvel {

ContactBar::ContactBar(QWidget* parent) : QWidget(parent)
{
    lost_ = new QLabel(this);
    lost_->setWordWrap(true);
    // Plain text here and on the login label: Qt would otherwise guess from the content whether to
    // read it as markup.
    lost_->setTextFormat(Qt::PlainText);
    lost_->setMargin(8);
    lost_->setStyleSheet(u"QLabel { background: #374151; color: #ffffff; font-weight: bold; }"_s);
    lost_->hide();

    auto* login_frame = new QFrame(this);
    login_frame->setFrameShape(QFrame::StyledPanel);
    login_lost_ = login_frame;
    login_lost_->setObjectName(u"login_bar"_s);
    auto* login_layout = new QHBoxLayout(login_lost_);
    login_text_ = new QLabel(login_lost_);
    login_text_->setTextFormat(Qt::PlainText);
    login_layout->addWidget(login_text_, 1);
    auto* login_button = new QPushButton(u"Logga in igen…"_s, login_lost_);
    login_button->setObjectName(u"login_again"_s);
    connect(login_button, &QPushButton::clicked, this, &ContactBar::login_requested);
    login_layout->addWidget(login_button);
    login_lost_->hide();

    auto* layout = new QVBoxLayout(this);
    // No margins or spacing, so that the widget adds no gap of its own while both bars are hidden.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(lost_);
    layout->addWidget(login_lost_);
}

void ContactBar::show_lost(const QString& text, const QString& reason)
{
    // Repeated calls just replace text and tooltip, so the bar follows the latest reason.
    lost_->setText(text);
    lost_->setToolTip(plain_tooltip(reason));
    lost_->show();
}

void ContactBar::show_in_contact()
{
    lost_->hide();
}

void ContactBar::show_login_lost(bool logged_out)
{
    login_text_->setText(
        logged_out
            ? u"Du har loggat ut. Övervakningen står still tills du loggar in igen."_s
            : u"Inloggningen har gått ut. Övervakningen står still tills du loggar in igen."_s);
    login_lost_->show();
}

void ContactBar::hide_login_lost()
{
    login_lost_->hide();
}

} // namespace korvel
