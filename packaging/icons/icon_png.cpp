// Writes the program's badge as the PNG files of the desktop's icon theme, drawn by the same
// code as the window and tray icons: icon_png OUTPUT_DIR SIZE...
// Each file is OUTPUT_DIR/SIZExSIZE/korvel-gui.png.

#include <cstdio>

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStringList>

#include "core/icons.h"

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 3) {
        std::fputs("usage: icon_png OUTPUT_DIR SIZE...\n", stderr);
        return 2;
    }
    for (const QString& text : args.mid(2)) {
        bool ok = false;
        const int size = text.toInt(&ok);
        if (!ok || size <= 0) {
            std::fprintf(stderr, "icon_png: not a size: %s\n", qPrintable(text));
            return 2;
        }
        const QString folder = args[1] + u'/' + text + u'x' + text;
        const QImage image =
            korvel::korvel_icon(u"ok"_s, size).pixmap(size, size).toImage().scaled(size, size);
        if (!QDir().mkpath(folder) || !image.save(folder + u"/korvel-gui.png"_s, "PNG")) {
            std::fprintf(stderr, "icon_png: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
