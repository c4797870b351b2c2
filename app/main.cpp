#include "app/Form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Serial Communikation"));
    {
        Tervane::Form1 window;
        window.show();
        QApplication::exec();
    }
    // The program ends with 0 once its window has closed; arguments are ignored.
    return 0;
}
