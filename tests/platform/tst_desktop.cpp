#include "desktop.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

class TstDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messageBoxShowsServerTextAsItIs();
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
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text() == text) {
                shown = label->text();
                shownHeight = label->sizeHint().height();
            }
        }
        box->accept();
    });
    look.start();
    QtDesktop desktop(u"벨코"_s);
    desktop.messageBox(text, Desktop::Icon::None);
    QCOMPARE(shown, text);
    QVERIFY2(shownHeight >= 0 && shownHeight < 100, qPrintable(QString::number(shownHeight)));
}

QTEST_MAIN(TstDesktop)
#include "tst_desktop.moc"
