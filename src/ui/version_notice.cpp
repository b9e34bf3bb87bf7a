/*
 * Tells the user, in a message box opened without blocking, that client and server versions
 * differ. check_version trims each reported version, compares it with the client's own, and
 * remembers the ones already shown, so a repeat stays quiet. The click handler opens the download
 * page for one button; its address and site name are build-time macros.
 */
#include "ui/version_notice.h"

#include <QDesktopServices>

#include "core/version.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

bool is_missing(const QString& version)
{
    return version.isEmpty() || version == u"?"_s;
}

} // namespace

VersionNotice::VersionNotice(QWidget* parent)
    : QMessageBox(parent), client_version_(client_version().trimmed())
{
    setWindowTitle(u"Olika versioner av Korvel"_s);
    setIcon(QMessageBox::Information);
    // Version texts come from the server: show them as typed, never as markup.
    setTextFormat(Qt::PlainText);

    download_button_ = addButton(u"Öppna nedladdningssidan"_s, QMessageBox::AcceptRole);
    QPushButton* continue_button = addButton(u"Fortsätt"_s, QMessageBox::RejectRole);
    // Enter and Escape both mean going on, so leaving for the browser takes a deliberate choice.
    setDefaultButton(continue_button);
    setEscapeButton(continue_button);
    connect(this, &QMessageBox::buttonClicked, this, &VersionNotice::button_clicked);
}

void VersionNotice::check_version(const QString& server_version)
{
    const QString version = server_version.trimmed();
    if (is_missing(version) || is_missing(client_version_)) {
        return;
    }
    // A box still open names the earlier server version, so it closes before the next early
    // return. With client 1.0, a server going from 1.1 to 1.0 closes the box and opens none.
    if (version != last_server_version_) {
        hide();
    }
    last_server_version_ = version;
    if (version == client_version_ || seen_.contains(version)) {
        return;
    }
    seen_.insert(version);
    setText(u"GUI-klienten har version "_s + client_version_ + u" och servern har version "_s
            + version + u"."_s + u"\n\n"_s + u"Versionerna skiljer sig åt. Vill du öppna "_s
            + detail::download_host() + u" för att hämta en uppdaterad klient?"_s + u"\n\n"_s
            + u"Du kan också fortsätta med den nuvarande klienten."_s);
    open();
}

void VersionNotice::button_clicked(QAbstractButton* button)
{
    if (button == download_button_) {
        QDesktopServices::openUrl(detail::download_url());
    }
}

namespace detail {

QUrl download_url()
{
    return QUrl(QStringLiteral(KORVEL_DOWNLOAD_URL));
}

QString download_host()
{
    return QStringLiteral(KORVEL_DOWNLOAD_HOST);
}

} // namespace detail

} // namespace korvel
