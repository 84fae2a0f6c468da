// The least a Widgets program does before its window is on screen: one window of the login
// window's size, titled after its argument, ending by itself after a while.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("floor"));
    window.resize(398, 281);
    window.show();
    QTimer::singleShot(20000, &app, &QApplication::quit);
    return app.exec();
}
