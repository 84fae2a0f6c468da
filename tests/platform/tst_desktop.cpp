/*
 * Exercises the desktop layer: QtDesktop's message boxes, placeOnScreen,
 * ProgramStart::loadQtTranslations and CallNotifier. A modal box runs its own event loop, so tests
 * poll the active modal widget with a timer and act on the box from inside that loop. The
 * notification tests register their own org.freedesktop.Notifications service on a separate
 * session bus connection. That service records each Notify call and can send ActionInvoked to
 * stand for a click. These tests skip when the name cannot be taken.
 */
#include "desktop.h"
#include "programstart.h"
#include "notifications.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWindow>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Calls `act` with the modal box once it is open (it runs its own event loop meanwhile).
std::unique_ptr<QTimer> whenABoxOpens(std::function<void(QMessageBox *)> act)
{
    // The timer keeps firing, so act runs on every tick while a box stays open. Polling lasts as
    // long as the caller holds the returned timer.
    auto look = std::make_unique<QTimer>();
    look->setInterval(20);
    QObject::connect(look.get(), &QTimer::timeout, [act = std::move(act)] {
        // activeModalWidget is null until the box is shown, so ticks before that do nothing.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            act(box);
    });
    look->start();
    return look;
}
// A notification service of the test's own, on a connection of its own to the test's private
// session bus: it keeps what it was asked to show and can say that one was activated.
class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The arguments of one Notify call, kept for the tests to compare.
    struct Shown
    {
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
    };

    explicit NotificationService(bool markup) : m_markup(markup) {}
    // Releases the name and closes the connection named "service", so the next test can register
    // again.
    ~NotificationService() override
    {
        m_bus.interface()->unregisterService(u"org.freedesktop.Notifications"_s);
        QDBusConnection::disconnectFromBus(u"service"_s);
    }

    // False when the bus is not a private one with the name free.
    bool start()
    {
        // ExportAllSlots makes the public slots, GetCapabilities and Notify, callable over D-Bus.
        if (!m_bus.isConnected() ||
            !m_bus.registerObject(u"/org/freedesktop/Notifications"_s, this, QDBusConnection::ExportAllSlots))
            return false;
        // DontQueueService fails at once when another owner already holds the name, rather than
        // waiting in a queue. start then returns false and the test skips.
        return m_bus.interface()->registerService(u"org.freedesktop.Notifications"_s,
                                                  QDBusConnectionInterface::DontQueueService) ==
               QDBusConnectionInterface::ServiceRegistered;
    }

    void activate(uint id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(u"/org/freedesktop/Notifications"_s,
                                                         u"org.freedesktop.Notifications"_s, u"ActionInvoked"_s);
        // The signal carries the notification's number and the action key "default".
        signal << id << u"default"_s;
        m_bus.send(signal);
    }

    QList<Shown> shown;

public Q_SLOTS:
    QStringList GetCapabilities() const
    {
        // Without markup the service claims only "body", so the body it receives must already be
        // plain text.
        return m_markup ? QStringList{u"body"_s, u"body-markup"_s, u"actions"_s} : QStringList{u"body"_s};
    }
    uint Notify(const QString &, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        shown.append({replaces, summary, body, actions});
        // New notifications are numbered 40 plus the count, so the first is 41. A replacement gets
        // back the number it replaced.
        return replaces ? replaces : uint(40 + shown.size());
    }

private:
    bool m_markup;
    // A connection of its own, named "service", which the destructor disconnects by that name.
    QDBusConnection m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"service"_s);
};

} // namespace

class TstDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messageBoxShowsServerTextAsItIs();
    void boxBelongsToTheWindowItSpeaksFor();
    void windowsOpenOnTheScreen_data();
    void windowsOpenOnTheScreen();
    void qtTextsFollowTheLanguage_data();
    void qtTextsFollowTheLanguage();
    void callNotifications_data();
    void callNotifications();
    void notificationBodyIsPlainText_data();
    void notificationBodyIsPlainText();
    void noServiceIsQuiet();
};

void TstDesktop::messageBoxShowsServerTextAsItIs()
{
    // A server's text naming a large local picture: the box shows the text, the picture is not read.
    QTemporaryDir dir;
    QImage picture(400, 400, QImage::Format_RGB32);
    picture.fill(Qt::magenta);
    const QString path = dir.filePath(u"big.png"_s);
    QVERIFY(picture.save(path));
    // The text holds an img tag pointing at the 400-pixel picture, followed by bold text.
    const QString text = u"<img src=\"%1\"><b>점검</b>"_s.arg(QUrl::fromLocalFile(path).toString());

    QString shown;
    int shownHeight = -1;
    const auto look = whenABoxOpens([&](QMessageBox *box) {
        for (QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text() == text) {
                shown = label->text();
                shownHeight = label->sizeHint().height();
            }
        }
        // Accepting the box ends messageBox's event loop.
        box->accept();
    });
    QtDesktop desktop(u"벨코"_s);
    desktop.messageBox(text, Desktop::Icon::None);
    QCOMPARE(shown, text);
    // A label under 100 pixels tall shows that the 400-pixel picture was never laid out.
    QVERIFY2(shownHeight >= 0 && shownHeight < 100, qPrintable(QString::number(shownHeight)));
}

void TstDesktop::boxBelongsToTheWindowItSpeaksFor()
{
    // The program's window on screen, inactive (the person is elsewhere), and a side window of it.
    auto *window = new QWidget;
    window->show();
    QWidget side;
    side.setWindowFlags(Qt::Dialog);
    // winId creates the native window, so windowHandle is not null when the transient parent is
    // set.
    side.winId();
    side.windowHandle()->setTransientParent(window->windowHandle());
    side.show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    QWidget *parent = nullptr;
    bool wentWithItsWindow = false;
    const auto look = whenABoxOpens([&](QMessageBox *box) {
        parent = box->parentWidget();
        // The window goes while its box is open, and takes the box with it.
        delete window;
        window = nullptr;
        wentWithItsWindow = true;
    });
    // No window is active, so the box cannot take its parent from the active window.
    QApplication::setActiveWindow(nullptr);
    QtDesktop desktop(u"벨코"_s);
    // Read before the call, because the callback sets window to null.
    QWidget *const expected = window;
    desktop.messageBox(u"서버와 연결이 끊어졌습니다."_s, Desktop::Icon::Exclamation);
    QCOMPARE(parent, expected);
    QVERIFY(wentWithItsWindow);
}

void TstDesktop::windowsOpenOnTheScreen_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("placed");
    const QRect screen(0, 0, 1280, 900);
    // Centred: x = (1280-400)/2 = 440 and y = (900-300)/2 = 300.
    QTest::newRow("fits: centred") << QSize(400, 300) << screen << QPoint(440, 300);
    // A panel on the left and on top: the free area starts further in.
    QTest::newRow("fits beside panels") << QSize(400, 300) << QRect(60, 30, 1220, 870) << QPoint(470, 315);
    // Twice the scale on that screen: the free area is 640 x 450 and the window is larger.
    QTest::newRow("too large: top-left on the screen") << QSize(808, 600) << QRect(0, 0, 640, 450) << QPoint(0, 0);
    // Only the height is too large: x is centred at (1280-600)/2 = 340, and y sits at the top
    // edge, 24.
    QTest::newRow("too tall only") << QSize(600, 600) << QRect(0, 24, 1280, 426) << QPoint(340, 24);
    // Only the width is too large: x sits at the left edge, 100, and y = (450-300)/2 = 75.
    QTest::newRow("too wide only") << QSize(900, 300) << QRect(100, 0, 640, 450) << QPoint(100, 75);
    // x = 1280+(1024-400)/2 = 1592 and y = (768-300)/2 = 234.
    QTest::newRow("second screen") << QSize(400, 300) << QRect(1280, 0, 1024, 768) << QPoint(1592, 234);
}

void TstDesktop::windowsOpenOnTheScreen()
{
    QFETCH(QSize, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, placed);
    const QPoint at = placeOnScreen(frame, available);
    QCOMPARE(at, placed);
    const QRect window(at, frame);
    // The top-left corner must always lie on the free area. The whole frame must lie on it only
    // when the frame fits.
    QVERIFY(available.contains(at));
    if (frame.width() <= available.width() && frame.height() <= available.height())
        QVERIFY(available.contains(window));
}

void TstDesktop::qtTextsFollowTheLanguage_data()
{
    QTest::addColumn<QString>("locale"); // as LANG names it
    QTest::addColumn<QString>("copy");   // the edit menu's Copy
    QTest::addColumn<QString>("ok");     // a standard dialog's OK
    QTest::newRow("Korean") << u"ko_KR"_s << u"복사(&C)"_s << u"확인"_s;
    QTest::newRow("English") << u"en_US"_s << u"&Copy"_s << u"OK"_s;
}

void TstDesktop::qtTextsFollowTheLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, copy);
    QFETCH(QString, ok);
    // Removes the translators that earlier rows left as children of the application, so the
    // languages do not stack.
    qDeleteAll(qApp->findChildren<QTranslator *>());
    ProgramStart::loadQtTranslations(QLocale(locale));
    QLineEdit edit(u"벨코"_s);
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList entries;
    for (const QAction *action : menu->actions())
        entries << action->text().section(u'\t', 0, 0);
    QVERIFY2(entries.contains(copy), qPrintable(entries.join(u" | "_s)));
    QMessageBox box(QMessageBox::NoIcon, u"벨코"_s, u"점검 중입니다."_s, QMessageBox::Ok);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), ok);
}

void TstDesktop::callNotifications_data()
{
    QTest::addColumn<QString>("calls"); // c: a call, w: the window comes to the front, a: the user activates
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("wanted");
    QTest::addColumn<QStringList>("shown"); // "replaces|summary|body" in order
    QTest::addColumn<bool>("raised");
    const QString line = u"kim : 데모야 어디 있어?"_s;
    // Replaces 0 marks a new notification rather than an update.
    QTest::newRow("a call while not looking")
        << u"c"_s << false << true << QStringList{u"0|햇살광장|"_s + line} << false;
    QTest::newRow("while the window is active") << u"c"_s << true << true << QStringList{} << false;
    QTest::newRow("calls turned off") << u"c"_s << false << false << QStringList{} << false;
    // The first call shows at once. The next two are held until the interval ends, then shown as a
    // replacement of number 41 with the count of held calls appended.
    QTest::newRow("a burst: one now, the rest summed into the next")
        << u"ccc"_s << false << true
        << QStringList{u"0|햇살광장|"_s + line, u"41|햇살광장|"_s + line + u"\n(부름 2번)"_s} << false;
    // The window coming to the front before the interval ends drops the held calls.
    QTest::newRow("the user comes before the summed one")
        << u"ccw"_s << false << true << QStringList{u"0|햇살광장|"_s + line} << false;
    QTest::newRow("activating it brings the window to the front")
        << u"ca"_s << false << true << QStringList{u"0|햇살광장|"_s + line} << true;
}

void TstDesktop::callNotifications()
{
    QFETCH(QString, calls);
    QFETCH(bool, active);
    QFETCH(bool, wanted);
    QFETCH(QStringList, shown);
    QFETCH(bool, raised);
    NotificationService service(false);
    if (!service.start())
        QSKIP("needs a session bus of its own: run under dbus-run-session");

    QtDesktop desktop(u"벨코"_s);
    QWidget window;
    window.setWindowTitle(u"Velko"_s);
    if (active) {
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    CallNotifier notifier(desktop, [wanted] { return wanted; });
    notifier.setWindow(&window);
    // With a 400 ms interval, the 900 ms wait below covers one full round.
    notifier.setInterval(400);
    for (const QChar step : calls) {
        if (step == u'c')
            notifier.call(u"햇살광장"_s, u"kim : 데모야 어디 있어?"_s);
        if (step == u'w') {
            window.show();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
        if (step == u'a') {
            QVERIFY(QTest::qWaitFor([&] { return !service.shown.isEmpty(); }));
            // The wait lets the notifier receive the number 41 before the click on it arrives.
            QTest::qWait(50); // the reply with the notification's number
            service.activate(41);
        }
    }
    QTest::qWait(900); // past the interval: whatever was summed has been shown
    QStringList got;
    for (const auto &one : service.shown) {
        got << u"%1|%2|%3"_s.arg(one.replaces).arg(one.summary, one.body);
        QVERIFY(one.actions.contains(u"default"_s));
    }
    QCOMPARE(got, shown);
    if (raised)
        QVERIFY(QTest::qWaitForWindowActive(&window));
    else if (!active && !calls.contains(u'w'))
        QVERIFY(!window.isVisible());
}

void TstDesktop::notificationBodyIsPlainText_data()
{
    QTest::addColumn<bool>("markup");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("body");
    // The line mixes tags, an img pointing at a local file, and an ampersand.
    const QString tag = u"<b>kim</b> : <img src=\"file:///etc/hosts\"> & 안녕"_s;
    QTest::newRow("a service reading markup gets it escaped")
        << true << tag << u"&lt;b&gt;kim&lt;/b&gt; : &lt;img src=&quot;file:///etc/hosts&quot;&gt; &amp; 안녕"_s;
    QTest::newRow("a service reading plain text gets it as it is") << false << tag << tag;
    QTest::newRow("cut to 200 characters") << false << QString(250, u'가') << QString(200, u'가');
    // The emoji is a surrogate pair at positions 199 and 200. Cutting at 200 would split it, so it
    // is dropped and 199 characters remain.
    QTest::newRow("never half a character") << false << QString(199, u'가') + u"😀"_s << QString(199, u'가');
    // An empty line leaves the body as the summary's text.
    QTest::newRow("no line: the street's name") << false << QString() << u"햇살광장"_s;
}

void TstDesktop::notificationBodyIsPlainText()
{
    QFETCH(bool, markup);
    QFETCH(QString, line);
    QFETCH(QString, body);
    NotificationService service(markup);
    if (!service.start())
        QSKIP("needs a session bus of its own: run under dbus-run-session");
    QtDesktop desktop(u"벨코"_s);
    CallNotifier notifier(desktop, [] { return true; });
    notifier.call(u"햇살광장"_s, line);
    QVERIFY(QTest::qWaitFor([&] { return !service.shown.isEmpty(); }));
    QCOMPARE(service.shown.first().summary, u"햇살광장"_s);
    QCOMPARE(service.shown.first().body, body);
}

void TstDesktop::noServiceIsQuiet()
{
    // No notification service on the bus (or no bus at all): nothing fails and nothing is said.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    QtDesktop desktop(u"벨코"_s);
    CallNotifier notifier(desktop, [] { return true; });
    // An interval of 0, so the second call also tries to show a notification without waiting.
    notifier.setInterval(0);
    notifier.call(u"햇살광장"_s, u"kim : 데모야"_s);
    notifier.call(u"햇살광장"_s, u"kim : 데모야"_s);
    QTest::qWait(300);
    // Failing to reach a service must not end the program.
    QVERIFY(!desktop.programEnded());
}

QTEST_MAIN(TstDesktop)
#include "tst_desktop.moc"
