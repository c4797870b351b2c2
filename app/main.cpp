#include "app/Form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Arguments are ignored, Qt's own options (-platform, -qwindowtitle, ...) too: Qt gets the
    // program's name only. Its environment variables (QT_QPA_PLATFORM, ...) still act.
    int qtArgc = argc > 0 ? 1 : 0;
    char *qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Serial Communikation"));
    {
        Tervane::Form1 window;
        window.show();
        QApplication::exec();
    }
    // The program ends with 0 once its window has closed.
    return 0;
}
