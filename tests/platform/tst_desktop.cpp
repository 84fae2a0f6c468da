#include "desktop.h"
#include "programstart.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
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
    auto look = std::make_unique<QTimer>();
    look->setInterval(20);
    QObject::connect(look.get(), &QTimer::timeout, [act = std::move(act)] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            act(box);
    });
    look->start();
    return look;
}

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
};

void TstDesktop::messageBoxShowsServerTextAsItIs()
{
    // A server's text naming a large local picture: the box shows the text, the picture is not read.
    QTemporaryDir dir;
    QImage picture(400, 400, QImage::Format_RGB32);
    picture.fill(Qt::magenta);
    const QString path = dir.filePath(u"big.png"_s);
    QVERIFY(picture.save(path));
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
        box->accept();
    });
    QtDesktop desktop(u"벨코"_s);
    desktop.messageBox(text, Desktop::Icon::None);
    QCOMPARE(shown, text);
    QVERIFY2(shownHeight >= 0 && shownHeight < 100, qPrintable(QString::number(shownHeight)));
}

void TstDesktop::boxBelongsToTheWindowItSpeaksFor()
{
    // The program's window on screen, inactive (the person is elsewhere), and a side window of it.
    auto *window = new QWidget;
    window->show();
    QWidget side;
    side.setWindowFlags(Qt::Dialog);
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
    QApplication::setActiveWindow(nullptr);
    QtDesktop desktop(u"벨코"_s);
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
    QTest::newRow("fits: centred") << QSize(400, 300) << screen << QPoint(440, 300);
    // A panel on the left and on top: the free area starts further in.
    QTest::newRow("fits beside panels") << QSize(400, 300) << QRect(60, 30, 1220, 870) << QPoint(470, 315);
    // Twice the scale on that screen: the free area is 640 x 450 and the window is larger.
    QTest::newRow("too large: top-left on the screen") << QSize(808, 600) << QRect(0, 0, 640, 450) << QPoint(0, 0);
    QTest::newRow("too tall only") << QSize(600, 600) << QRect(0, 24, 1280, 426) << QPoint(340, 24);
    QTest::newRow("too wide only") << QSize(900, 300) << QRect(100, 0, 640, 450) << QPoint(100, 75);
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

QTEST_MAIN(TstDesktop)
#include "tst_desktop.moc"
