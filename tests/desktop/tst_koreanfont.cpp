/*
 * The program runs in two roles. As the test, it writes a fontconfig file naming only the row's
 * font folders and restarts its own executable with --probe under that file. As the probe, it
 * builds a StreetFont and prints the family it resolves to, then whether that face has the Hangul
 * glyphs 벨 and 코, and exits; the test compares those two lines with the row.
 */
#include "streetfont.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace Qt::StringLiterals;

// The street's face is chosen from the Korean faces installed. Each row runs this program again
// with a font configuration that holds only the given folders, as a machine with only those
// packages would.
class TstKoreanFont : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aKoreanFaceIsChosen_data();
    void aKoreanFaceIsChosen();
};

void TstKoreanFont::aKoreanFaceIsChosen_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("family");

    const QString nanum = u"/usr/share/fonts/truetype/nanum"_s;
    const QString baekmuk = u"/usr/share/fonts/truetype/baekmuk"_s;
    const QString dejavu = u"/usr/share/fonts/truetype/dejavu"_s;
    // DejaVu is added so the Nanum-only machine also has a Latin face.
    QTest::newRow("only Nanum, with a Latin face") << QStringList{dejavu, nanum} << u"NanumGothic"_s;
    QTest::newRow("only Baekmuk") << QStringList{baekmuk} << u"Baekmuk Gulim"_s;
    // With both Korean faces present, Baekmuk is the one chosen.
    QTest::newRow("both: the street's own face") << QStringList{dejavu, nanum, baekmuk} << u"Baekmuk Gulim"_s;
}

void TstKoreanFont::aKoreanFaceIsChosen()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, family);
    for (const QString &folder : folders) {
        // A missing folder skips the row and names the packages that provide the folders.
        if (!QDir(folder).exists())
            QSKIP(qPrintable(folder + u" is missing (packages fonts-nanum, fonts-baekmuk, fonts-dejavu-core)"_s));
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile config(dir.filePath(u"fonts.conf"_s));
    QVERIFY(config.open(QIODevice::WriteOnly));
    QByteArray body = "<?xml version=\"1.0\"?>\n<fontconfig>\n";
    for (const QString &folder : folders)
        body += "<dir>" + folder.toUtf8() + "</dir>\n";
    // The cache directory sits inside the temporary directory, so the probe's font cache is
    // discarded with it.
    body += "<cachedir>" + dir.filePath(u"cache"_s).toUtf8() + "</cachedir>\n</fontconfig>\n";
    config.write(body);
    config.close();

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // FONTCONFIG_FILE makes the child see only the listed folders, and the offscreen platform lets
    // it run without a display.
    env.insert(u"FONTCONFIG_FILE"_s, config.fileName());
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    probe.setProcessEnvironment(env);
    // The child is this same executable, which main sends into probe mode.
    probe.start(QCoreApplication::applicationFilePath(), {u"--probe"_s});
    QVERIFY(probe.waitForFinished(60000));
    // The output must be exactly two lines. On any other count, the failure shows what was
    // printed, joined by |, followed by standard error.
    const QStringList answer = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split(u'\n');
    QVERIFY2(answer.size() == 2, qPrintable(answer.join(u'|') + QString::fromUtf8(probe.readAllStandardError())));
    QCOMPARE(answer[0], family);
    QCOMPARE(answer[1], u"hangul"_s);
}

int main(int argc, char *argv[])
{
    // Exactly one argument, "--probe", selects probe mode; any other command line runs the tests.
    if (argc == 2 && qstrcmp(argv[1], "--probe") == 0) {
        QGuiApplication app(argc, argv);
        const StreetFont street;
        const QFontMetrics metrics(street.font());
        std::printf("%s\n%s\n", qPrintable(QFontInfo(street.font()).family()),
                    metrics.inFontUcs4(U'벨') && metrics.inFontUcs4(U'코') ? "hangul" : "no hangul");
        return 0;
    }
    // The test side only writes files and starts processes, so a core application is enough.
    QCoreApplication app(argc, argv);
    TstKoreanFont test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_koreanfont.moc"
