#include "httpfixture.h"
#include "noticeview.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSignalSpy>
#include <QTest>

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

} // namespace

class TstNoticeView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void releaseEndsThePageAndItsRenderer();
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

QTEST_MAIN(TstNoticeView)
#include "tst_noticeview.moc"
