// The least a program with a web view does before its window is on screen: the view made and
// given an address before the window shows, as the web engine's own examples do.
#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    view.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("floor"));
    view.resize(398, 281);
    view.load(QUrl(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("about:blank")));
    view.show();
    QTimer::singleShot(20000, &app, &QApplication::quit);
    return app.exec();
}
