#include "httpfixture.h"
#include "noticeview.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#ifdef VELKO_HAVE_WEBENGINE
#include <QWebEngineProfile>
#endif

using namespace Qt::StringLiterals;

namespace {

// The web engine's renderer processes among this process's descendants, from /proc: those started
// as renderers, and those forked from a zygote (which keep the zygote's command line).
int rendererProcesses()
{
    QHash<qint64, qint64> parents;
    QHash<qint64, QByteArray> commands;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        QFile cmdline(u"/proc/%1/cmdline"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        // After the parenthesised name come the state and the parent.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest.at(0) != "Z") {
            parents.insert(pid, rest.at(1).toLongLong());
            commands.insert(pid, cmdline.readAll());
        }
    }
    const qint64 self = QCoreApplication::applicationPid();
    const auto descends = [&](qint64 pid) {
        for (qint64 up = parents.value(pid); up > 1; up = parents.value(up)) {
            if (up == self)
                return true;
        }
        return false;
    };
    int count = 0;
    for (auto it = commands.cbegin(); it != commands.cend(); ++it) {
        const bool renderer =
            it.value().contains("--type=renderer") || commands.value(parents.value(it.key())).contains("--type=zygote");
        if (renderer && descends(it.key()))
            ++count;
    }
    return count;
}

const HttpFixture::Reply noticePage()
{
    HttpFixture::Reply reply;
    reply.body = "<html><head><meta charset=\"utf-8\"></head><body style=\"border:3px solid #c33\">"
                 "<div style=\"background:#c33;height:12px\"></div><h3 style=\"color:#246\">공지사항</h3><p>젤바네 "
                 "거리로 어서 오세요. Velko 1.91</p>"
                 "<div style=\"width:900px;height:900px;background:linear-gradient(#fff,#9bd)\"></div></body></html>";
    return reply;
}

// Run as a child of the test: shows the page at `url` the way `how` says ("software" as the program
// does, "opengl" with the shared OpenGL context the engine otherwise asks for) and writes what
// the screen shows of it to `file`.
int showPage(int argc, char *argv[], const QByteArray &how, const QString &url, const QString &file)
{
    if (how == "software")
        NoticeView::prepareEngine();
    else
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    NoticeView view;
    view.setWindowFlag(Qt::FramelessWindowHint);
    view.setGeometry(40, 40, 195, 105);
    view.show();
    QObject::connect(&view, &NoticeView::loaded, &app, [&] {
        // The restyling and the next frame come after the load.
        QTimer::singleShot(1500, &app, [&] {
            const QImage shot = view.screen()->grabWindow(view.winId()).toImage();
            app.exit(shot.save(file) ? 0 : 2);
        });
    });
    view.load(QUrl(url));
    QTimer::singleShot(30000, &app, [&] { app.exit(3); });
    return app.exec();
}

} // namespace

class TstNoticeView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void releaseEndsThePageAndItsRenderer();
    void pageLooksTheSameWithoutOpenGL();
};

void TstNoticeView::releaseEndsThePageAndItsRenderer()
{
    HttpFixture web([](const QString &) {
        HttpFixture::Reply reply;
        reply.body = "<html><head><meta charset=\"utf-8\"></head><body>공지</body></html>";
        return reply;
    });
    NoticeView view;
    view.resize(195, 105);
    view.show();
    QSignalSpy loaded(&view, &NoticeView::loaded);
    view.load(QUrl(web.baseUrl() + u"notice"_s));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 30000);
    QCOMPARE(loaded.at(0).at(0).toBool(), true);
#ifdef VELKO_HAVE_WEBENGINE
    // Nothing of our pages goes to disk: the profile the page used lives in memory.
    QVERIFY(QWebEngineProfile::defaultProfile()->isOffTheRecord());
    QCOMPARE(QWebEngineProfile::defaultProfile()->httpCacheType(), QWebEngineProfile::MemoryHttpCache);
    QVERIFY(rendererProcesses() > 0);
#endif

    view.release();
    QVERIFY(view.isReleased());
    QTRY_VERIFY_WITH_TIMEOUT(view.findChildren<QWidget *>().isEmpty(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(rendererProcesses(), 0, 15000);

    // A late load is ignored rather than bringing a page back.
    view.load(QUrl(web.baseUrl() + u"again"_s));
    QTest::qWait(300);
    QVERIFY(view.findChildren<QWidget *>().isEmpty());
    QVERIFY(!web.requests().contains(u"/again"_s));
    view.release();
    QVERIFY(view.isReleased());
}

void TstNoticeView::pageLooksTheSameWithoutOpenGL()
{
#ifndef VELKO_HAVE_WEBENGINE
    QSKIP("the plain rich-text page uses no OpenGL");
#else
    // OpenGL, and with it the difference, exists only on a real window system.
    if (qEnvironmentVariable("DISPLAY").isEmpty())
        QSKIP("needs an X display (xvfb-run) to draw with OpenGL");
    HttpFixture web([](const QString &) { return noticePage(); });
    QTemporaryDir dir;
    QHash<QString, QImage> shots;
    for (const QString &how : {u"software"_s, u"opengl"_s}) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString file = dir.filePath(how + u".png"_s);
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--show-page"_s, how, web.baseUrl() + u"notice"_s, file});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        shots.insert(how, QImage(file).convertToFormat(QImage::Format_RGB32));
    }
    const QImage &software = shots[u"software"_s];
    QCOMPARE(software.size(), QSize(195, 105));
    // The page shows, restyled: its red bar, and no border at the edge.
    QCOMPARE(software.pixelColor(20, 12), QColor(0xcc, 0x33, 0x33));
    QCOMPARE(software.pixelColor(1, 50), QColor(Qt::white));
    QCOMPARE(software, shots[u"opengl"_s]);
#endif
}

int main(int argc, char *argv[])
{
    if (argc == 5 && QByteArray(argv[1]) == "--show-page")
        return showPage(argc, argv, argv[2], QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    QApplication app(argc, argv);
    TstNoticeView test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_noticeview.moc"
