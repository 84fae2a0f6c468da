/*
 * Installs the build once into a temporary prefix with cmake --install, then checks the result as
 * a user or packager meets it. The checks cover files and their modes, the desktop and metadata
 * validators, the launcher reaching a local service, the folders the deb and tar.gz steps stage,
 * the update list the service offers, the programs' hardening, and the command line without a
 * display. Every slot reads the same prefix through path(). Slots run in the order declared, and
 * launcherStartsTheClientFromItsFolder writes a site address into the installed velko.ini, so the
 * template check must stay before it.
 */
#include "e2esupport.h"
#include "resourcetree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kAppId = QStringLiteral(VELKO_APP_ID);

struct Finished
{
    // runToEnd leaves -1 when the program did not finish within two minutes or did not exit
    // normally, which includes a program that could not start.
    int exitCode = -1;
    QString output;
};

Finished runToEnd(const QString &program, const QStringList &arguments)
{
    QProcess p;
    // Merged channels put the error output into the same text, so a failing step shows everything
    // it printed.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return {-1, QString::fromUtf8(p.readAll())};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

// Every file under root with its size, by path relative to root.
QMap<QString, qint64> filesUnder(const QString &root)
{
    QMap<QString, qint64> files;
    // Hidden files count too. Keying by relative path makes two trees compare equal only when they
    // hold the same names with the same sizes.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files.insert(QDir(root).relativeFilePath(it.filePath()), it.fileInfo().size());
    }
    return files;
}

// Whether a TCP connection to 127.0.0.1:port is established, from the kernel's table.
bool connectedTo(quint16 port)
{
    // The kernel's table writes ports as four uppercase hex digits, so port 8080 becomes "1F90".
    const QString remotePort = u"%1"_s.arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QString &table : {u"/proc/net/tcp"_s, u"/proc/net/tcp6"_s}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // simplified() drops the leading blanks, so field 2 is the remote address and field 3
            // the state. The part after the last ':' is the port, and state 01 is an established
            // connection. The header line and empty lines fail these tests and are passed over.
            const QStringList fields = QString::fromLatin1(line).simplified().split(u' ');
            if (fields.size() > 3 && fields.at(2).section(u':', -1) == remotePort && fields.at(3) == u"01")
                return true;
        }
    }
    return false;
}

// The manual pages a page refers to (".BR name (section)"), as their files below a man folder.
QStringList manualsNamedIn(const QString &gzippedPage)
{
    // gzip -dc writes the decompressed page to standard output, which runToEnd collects.
    const Finished text = runToEnd(u"gzip"_s, {u"-dc"_s, gzippedPage});
    QStringList named;
    static const QRegularExpression reference(uR"(^\.BR\s+(\S+)\s+\((\d)\))"_s, QRegularExpression::MultilineOption);
    for (auto it = reference.globalMatch(text.output); it.hasNext();) {
        const auto match = it.next();
        // Backslashes are roff escapes, not part of the name: ".BR foo\-bar (1)" becomes
        // "man1/foo-bar.1.gz".
        named << u"man%1/%2.%1.gz"_s.arg(match.captured(2), match.captured(1).remove(u'\\'));
    }
    return named;
}

} // namespace

class TstInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void laysOutTheInstallation_data();
    void laysOutTheInstallation();
    void leavesTheDevelopmentServiceOut();
    void copiesTheWholeStreet();
    void shipsACommentedTemplate();
    void passesTheDesktopValidators_data();
    void passesTheDesktopValidators();
    void launcherStartsTheClientFromItsFolder_data();
    void launcherStartsTheClientFromItsFolder();
    void packagesLayOutTheirFolders_data();
    void packagesLayOutTheirFolders();
    void serviceOffersWhatAnInstallationHolds();
    void programsAreHardened_data();
    void programsAreHardened();
    void commandLineAnswersWithoutADisplay_data();
    void commandLineAnswersWithoutADisplay();

private:
    // Lives as long as the test object, so the installation made in initTestCase is shared by
    // every slot and removed at the end.
    QTemporaryDir m_prefix;
    QString path(const QString &relative) const { return QDir(m_prefix.path()).filePath(relative); }
};

void TstInstall::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    const Finished install =
        runToEnd(QStringLiteral(VELKO_CMAKE_COMMAND),
                 {u"--install"_s, QStringLiteral(VELKO_BUILD_DIR), u"--prefix"_s, m_prefix.path()});
    // A failure here stops the test functions from running, since they all read this prefix.
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));
}

void TstInstall::laysOutTheInstallation_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("executable");

    QTest::newRow("client") << u"lib/velko/velko"_s << true;
    QTest::newRow("deployment template") << u"lib/velko/velko.ini"_s << false;
#ifdef VELKO_HAVE_UPDATER
    QTest::newRow("updater") << u"lib/velko/Update"_s << true;
#endif
    QTest::newRow("launcher") << u"bin/velko"_s << true;
    QTest::newRow("menu entry") << u"share/applications/%1.desktop"_s.arg(kAppId) << false;
    QTest::newRow("metadata") << u"share/metainfo/%1.metainfo.xml"_s.arg(kAppId) << false;
    QTest::newRow("manual page") << u"share/man/man1/velko.1.gz"_s << false;
#ifdef VELKO_HAVE_UPDATER
    QTest::newRow("updater's manual page") << u"share/man/man1/Update.1.gz"_s << false;
#endif
    // One row per icon size under its size folder. For example, 48 gives
    // share/icons/hicolor/48x48/apps/<app id>.png.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        QTest::addRow("icon %d", size) << u"share/icons/hicolor/%1x%1/apps/%2.png"_s.arg(size).arg(kAppId) << false;
    }
}

void TstInstall::laysOutTheInstallation()
{
    QFETCH(QString, file);
    QFETCH(bool, executable);
    const QFileInfo info(path(file));
    QVERIFY2(info.isFile() && info.size() > 0, qPrintable(file));
    QCOMPARE(info.isExecutable(), executable);
    if (file.endsWith(u".png")) {
        // Only the width is read. Section 3 of the path is the size folder, so the 48x48 file must
        // open 48 pixels wide.
        const int side = QImageReader(info.filePath()).size().width();
        QCOMPARE(u"%1x%1"_s.arg(side), file.section(u'/', 3, 3));
    }
}

void TstInstall::leavesTheDevelopmentServiceOut()
{
    // Any installed path that contains the name fails the test, wherever in the tree it lies.
    const QStringList found = filesUnder(m_prefix.path()).keys().filter(u"localserver"_s);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u", ")));
}

void TstInstall::copiesTheWholeStreet()
{
    const auto built = filesUnder(QStringLiteral(VELKO_PROGRAM_DIR "/Street"));
    // Requiring more than ten files keeps the comparison from passing when the built street is
    // empty or missing, where both sides would be empty.
    QVERIFY(built.size() > 10);
    QCOMPARE(filesUnder(path(u"lib/velko/Street"_s)), built);
}

void TstInstall::shipsACommentedTemplate()
{
    // Every setting is commented out, so an untouched installation uses the built-in defaults.
    QSettings ini(path(u"lib/velko/velko.ini"_s), QSettings::IniFormat);
    QCOMPARE(ini.status(), QSettings::NoError);
    // No keys at all means every line is a comment or blank. The text check then proves the two
    // settings are present, only switched off with ';'.
    QCOMPARE(ini.allKeys(), QStringList());
    QFile text(ini.fileName());
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QByteArray body = text.readAll();
    QVERIFY(body.contains(";site_url=") && body.contains(";update_url="));
}

void TstInstall::passesTheDesktopValidators_data()
{
    QTest::addColumn<QString>("validator");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("menu entry") << u"desktop-file-validate"_s
                                << QStringList{path(u"share/applications/%1.desktop"_s.arg(kAppId))};
    // Offline: the validator would otherwise try the addresses the metadata names.
    QTest::newRow("metadata") << u"appstreamcli"_s
                              << QStringList{u"validate"_s, u"--no-net"_s,
                                             path(u"share/metainfo/%1.metainfo.xml"_s.arg(kAppId))};
    // validate-tree checks the whole prefix as an installed tree rather than the one metadata
    // file.
    QTest::newRow("metadata with the tree")
        << u"appstreamcli"_s << QStringList{u"validate-tree"_s, u"--no-net"_s, m_prefix.path()};
}

void TstInstall::passesTheDesktopValidators()
{
    QFETCH(QString, validator);
    QFETCH(QStringList, arguments);
    const QString program = QStandardPaths::findExecutable(validator);
    // A missing tool fails the row instead of skipping it.
    QVERIFY2(!program.isEmpty(), qPrintable(validator + u" is missing (packages desktop-file-utils, appstream)"));
    const Finished check = runToEnd(program, arguments);
    QVERIFY2(check.exitCode == 0, qPrintable(check.output));
    // Warnings pass the validators' exit code but not us.
    QVERIFY2(!check.output.contains(u"warning"_s, Qt::CaseInsensitive), qPrintable(check.output));
}

void TstInstall::launcherStartsTheClientFromItsFolder_data()
{
    QTest::addColumn<bool>("engineSandboxOff");
    QTest::newRow("as the tests run it") << true;
    // The web engine refuses root without its sandbox; the client keeps going without the engine.
    QTest::newRow("as root, sandbox not switched off") << false;
}

void TstInstall::launcherStartsTheClientFromItsFolder()
{
    QFETCH(bool, engineSandboxOff);
    // The row without the sandbox switch only matters when the test runs as root, so any other
    // user skips it.
    if (!engineSandboxOff && ::geteuid() != 0)
        QSKIP("only root meets the web engine's refusal");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Home and the XDG folders point into a temporary folder, and both VELKO_ address variables
    // are removed. That leaves the installed velko.ini as the only place the client can learn the
    // site from.
    env.insert(u"HOME"_s, home.path());
    env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    env.remove(u"VELKO_SITE_URL"_s);
    env.remove(u"VELKO_UPDATE_URL"_s);
    if (!engineSandboxOff)
        env.remove(u"QTWEBENGINE_DISABLE_SANDBOX"_s);

    Service service;
    QVERIFY(service.start(QStringLiteral(VELKO_SERVER_PATH),
                          {u"--data"_s, home.filePath(u"service"_s), u"--street"_s, path(u"lib/velko/Street"_s)}, env));
    const quint16 chatPort = service.chatPort;
    // Nothing is connected to the chat port yet, so a connection seen later comes from the client.
    QVERIFY(!connectedTo(chatPort));

    // The installed template, pointed at the service: only a client that reads the folder the
    // launcher leads to finds the chat server.
    {
        // The block ends the QSettings before the client starts, which writes the value to the
        // file it will read.
        QSettings ini(path(u"lib/velko/velko.ini"_s), QSettings::IniFormat);
        ini.setValue(u"Deployment/site_url"_s, service.site);
    }

    Program velko;
    velko.process.setProcessEnvironment(env);
    velko.process.start(path(u"bin/velko"_s), {});
    // The wait ends on a connection or an exit, whichever comes first. The state check after it
    // turns an exit into a failure that shows the client's error output.
    QVERIFY2(QTest::qWaitFor([&] { return connectedTo(chatPort) || velko.process.state() == QProcess::NotRunning; },
                             30000) &&
                 velko.process.state() == QProcess::Running,
             qPrintable(QString::fromUtf8(velko.process.readAllStandardError())));
    // Connected, the login window loads the notice page: the client is still there after it.
    QVERIFY2(!QTest::qWaitFor([&] { return velko.process.state() == QProcess::NotRunning; }, 4000),
             qPrintable(QString::fromUtf8(velko.process.readAllStandardError())));
}

void TstInstall::packagesLayOutTheirFolders_data()
{
    QTest::addColumn<QString>("generator");
    QTest::addColumn<QString>("prefix");        // where the installation lies in the package
    QTest::addColumn<QString>("programFolder"); // in the package
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // The system package: the tree among the shared data, the settings in /etc, no updater.
    QTest::newRow("deb") << u"DEB"_s << u"usr"_s << u"usr/lib/velko"_s
                         << QStringList{u"usr/share/velko/Street/M/bus.txt"_s,  u"etc/velko/velko.ini"_s,
                                        u"usr/share/doc/velko/README.Debian"_s, u"usr/share/doc/velko/copyright"_s,
                                        u"usr/share/lintian/overrides/velko"_s, u"usr/share/man/man1/velko.1.gz"_s}
                         << QStringList{u"usr/lib/velko/Street"_s, u"usr/lib/velko/Update"_s,
                                        u"usr/share/man/man1/Update.1.gz"_s};
    // The portable folder: everything the updater keeps current, in one folder.
    QTest::newRow("tar.gz") << u"TGZ"_s << QString() << QString()
                            << QStringList{u"velko"_s, u"velko.ini"_s, u"Street/M/bus.txt"_s, u"README"_s,
                                           u"copyright"_s}
                            << QStringList{u"lib"_s, u"share"_s, u"bin"_s};
}

// The packages' own steps run on a copy of the installation, as the packager stages it.
void TstInstall::packagesLayOutTheirFolders()
{
    QFETCH(QString, generator);
    QFETCH(QString, prefix);
    QFETCH(QString, programFolder);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    QTemporaryDir stage;
    QVERIFY(stage.isValid());
    // An empty prefix stages the installation at the package's top, as the tar.gz row does.
    const QString installed = stage.filePath(prefix.isEmpty() ? u"."_s : prefix);
    QVERIFY(QDir().mkpath(installed));
    // Copying "prefix/." with -a brings the contents, hidden files included, with modes and times
    // kept, and doesn't add a folder named after the prefix.
    const Finished copy = runToEnd(u"cp"_s, {u"-a"_s, m_prefix.path() + u"/."_s, installed});
    QVERIFY2(copy.exitCode == 0, qPrintable(copy.output));
    // Runs cpackstage.cmake in script mode, with the generator and the stage passed as CPack
    // variables. Its changes to the stage are what the rows check.
    const Finished staged =
        runToEnd(QStringLiteral(VELKO_CMAKE_COMMAND),
                 {u"-DCPACK_GENERATOR="_s + generator, u"-DCPACK_TEMPORARY_INSTALL_DIRECTORY="_s + stage.path(),
                  u"-DCPACK_VELKO_PACKAGING_DIR=" VELKO_SOURCE_DIR "/packaging"_s, u"-P"_s,
                  u"" VELKO_SOURCE_DIR "/packaging/cpackstage.cmake"_s});
    QVERIFY2(staged.exitCode == 0, qPrintable(staged.output));

    // Paths are relative to the stage, so deb rows name usr/… paths and tar.gz rows name files at
    // the top.
    for (const QString &file : present)
        QVERIFY2(QFileInfo::exists(stage.filePath(file)), qPrintable(file));
    for (const QString &file : absent)
        QVERIFY2(!QFileInfo::exists(stage.filePath(file)), qPrintable(file));

    // The client in the program folder finds the whole street.
    const QString root = ResourceTree::rootFor(stage.filePath(programFolder.isEmpty() ? u"."_s : programFolder));
    // rootFor starts from the program folder, so for the deb it must find the street under
    // usr/share/velko. The tree must then match the built one file for file, sizes included.
    QCOMPARE(filesUnder(QDir(root).filePath(u"Street"_s)), filesUnder(QStringLiteral(VELKO_PROGRAM_DIR "/Street")));

    // Every manual page the client's page refers to is in the package.
    if (!prefix.isEmpty()) {
        // Only the deb row has a prefix, and the tar.gz row lists share as absent.
        const QString manuals = stage.filePath(prefix + u"/share/man"_s);
        for (const QString &named : manualsNamedIn(QDir(manuals).filePath(u"man1/velko.1.gz"_s)))
            QVERIFY2(QFileInfo::exists(QDir(manuals).filePath(named)), qPrintable(named));
    }
}

// Following an update from the local service as it starts by default, an installation receives
// what an installation holds: the programs and the street, nothing of the build folder's tools.
void TstInstall::serviceOffersWhatAnInstallationHolds()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    Service service;
    QVERIFY(service.start(QStringLiteral(VELKO_SERVER_PATH),
                          {u"--data"_s, home.filePath(u"service"_s), u"--street"_s, path(u"lib/velko/Street"_s)},
                          QProcessEnvironment::systemEnvironment()));

    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(
        network.get(QNetworkRequest(QUrl(service.site + u"update/update.php?mode=install"_s))));
    QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 30000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    const QStringList lines = QString::fromUtf8(reply->readAll()).split(u'\n');
    const int count = lines.value(0).toInt();
    QStringList listed;
    // Backslashes become slashes so the listed paths match the ones filesUnder gives.
    for (int i = 0; i < count; ++i)
        listed << lines.value(1 + 2 * i).replace(u'\\', u'/');

    // The deployment settings are never listed.
    QStringList expected = filesUnder(path(u"lib/velko"_s)).keys();
    expected.removeAll(u"velko.ini"_s);
    listed.sort();
    expected.sort();
    QCOMPARE(listed, expected);
}

void TstInstall::programsAreHardened_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("client") << u"lib/velko/velko"_s;
#ifdef VELKO_HAVE_UPDATER
    QTest::newRow("updater") << u"lib/velko/Update"_s;
#endif
}

// PIE, stack protector, read-only relocations bound at start, fortified calls and control-flow
// protection: Debian's hardening for a program that parses network input.
void TstInstall::programsAreHardened()
{
#ifndef VELKO_HARDENED
    QSKIP("this build trades the hardening for the sanitizers");
#else
    QFETCH(QString, program);
    const QString checker = QStandardPaths::findExecutable(u"hardening-check"_s);
    QVERIFY2(!checker.isEmpty(), "hardening-check is missing (package devscripts)");
    // Two of its checks cannot pass here whatever the flags: the fortify check wants a checked
    // call in the program, and the compiler drops the check wherever it proves the sizes; the
    // control-flow marking is dropped by the linker because Debian 12's C start files lack it.
    // Both are looked at below in their own way.
    const Finished check = runToEnd(checker, {u"--verbose"_s, u"--nofortify"_s, u"--nocfprotection"_s, path(program)});
    // With the two checks turned off, the exit code covers the rest, and the four lines below must
    // then appear in the verbose output.
    QVERIFY2(check.exitCode == 0, qPrintable(check.output));
    for (const QString &feature : {u"Position Independent Executable: yes"_s, u"Stack protected: yes"_s,
                                   u"Read-only relocations: yes"_s, u"Immediate binding: yes"_s})
        QVERIFY2(check.output.contains(feature), qPrintable(feature + u"\n"_s + check.output));

        // Built with the options this test is built with.
#if !defined(_FORTIFY_SOURCE) || _FORTIFY_SOURCE < 2
    QFAIL("built without _FORTIFY_SOURCE=2");
#endif
    // Every function begins with the branch target the protection puts there.
    const QString objdump = QStandardPaths::findExecutable(u"objdump"_s);
    const QString nm = QStandardPaths::findExecutable(u"nm"_s);
    QVERIFY2(!objdump.isEmpty() && !nm.isEmpty(), "objdump and nm are missing (package binutils)");
    // Counts endbr64 anywhere in the disassembly, without regard to which function it falls in.
    const qsizetype targets = runToEnd(objdump, {u"-d"_s, path(program)}).output.count(u"endbr64"_s);
    const QStringList symbols = runToEnd(nm, {u"--defined-only"_s, path(program)}).output.split(u'\n');
    // nm marks code symbols T when global and t when local, and both count as functions.
    const qsizetype functions = std::count_if(symbols.begin(), symbols.end(), [](const QString &line) {
        return line.contains(u" T "_s) || line.contains(u" t "_s);
    });
    // Requiring more than 100 functions keeps a near-empty symbol list from passing. After that,
    // targets must cover nine in ten: 1000 functions need 900, with the integer division rounding
    // the bar down.
    QVERIFY2(functions > 100 && targets >= functions * 9 / 10,
             qPrintable(u"%1 branch targets for %2 functions"_s.arg(targets).arg(functions)));
#endif
}

void TstInstall::commandLineAnswersWithoutADisplay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stdoutHas");
    QTest::addColumn<QString>("stderrHas");
    QTest::addColumn<bool>("deadX");

    // Each program gets the same ten rows, named after the file name that follows the last '/', so
    // bin/velko gives velko.
    QStringList programs{u"bin/velko"_s};
#ifdef VELKO_HAVE_UPDATER
    programs << u"lib/velko/Update"_s;
#endif
    for (const QString &program : programs) {
        const QString name = program.section(u'/', -1);
        // Returns the new row, so the columns can be chained onto it with << in the order they
        // were added.
        const auto row = [&](const char *what) -> QTestData & {
            return QTest::addRow("%s %s", qPrintable(name), what);
        };
        // The rows expect exit status 0 for help and version, 2 for a command line that does not
        // parse, and 1 when there is no display. An empty text in a stream column means that
        // stream must stay empty.
        row("help") << program << QStringList{u"--help"_s} << 0 << u"Exit status:"_s << QString() << false;
        row("short help") << program << QStringList{u"-h"_s} << 0 << u"--site-url <url>"_s << QString() << false;
        // The output must contain the program's name, a space, the built version and a line end.
        row("version") << program << QStringList{u"--version"_s} << 0
                       << u"%1 %2\n"_s.arg(name, QStringLiteral(VELKO_VERSION)) << QString() << false;
        row("unknown option") << program << QStringList{u"--bogus"_s} << 2 << QString() << u"Usage: %1"_s.arg(name)
                              << false;
        row("stray argument") << program << QStringList{u"bogus"_s} << 2 << QString() << u"'bogus'"_s << false;
        row("option without its value") << program << QStringList{u"--site-url"_s} << 2 << QString() << u"site-url"_s
                                        << false;
        row("no display") << program << QStringList() << 1 << QString() << u"no display"_s << false;
        row("no display, verbose") << program << QStringList{u"--verbose"_s} << 1 << QString() << u"no display"_s
                                   << false;
        // DISPLAY names a local X server that is not there (gone with its session, say).
        row("dead X display") << program << QStringList() << 1 << QString() << u"does not answer"_s << true;
        // Help must still end with status 0 when DISPLAY names a server that isn't there.
        row("dead X display, help") << program << QStringList{u"--help"_s} << 0 << u"Exit status:"_s << QString()
                                    << true;
    }
}

void TstInstall::commandLineAnswersWithoutADisplay()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, stdoutHas);
    QFETCH(QString, stderrHas);
    QFETCH(bool, deadX);
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All three are removed, so neither X, Wayland nor a platform forced through Qt's variable
    // gives the program a display.
    for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
        env.remove(name);
    if (deadX) {
        // Takes the first display number from 4000 up with no socket under /tmp/.X11-unix. If
        // X4000 is taken, :4001 is tried next, and so on.
        int number = 4000;
        while (QFileInfo::exists(u"/tmp/.X11-unix/X%1"_s.arg(number)))
            ++number;
        env.insert(u"DISPLAY"_s, u":%1"_s.arg(number));
    }
    // Each run gets an empty runtime folder of its own rather than the user's.
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(path(program), arguments);
    QVERIFY(p.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == status, qPrintable(out + err));
    QVERIFY2(stdoutHas.isEmpty() ? out.isEmpty() : out.contains(stdoutHas), qPrintable(out));
    QVERIFY2(stderrHas.isEmpty() ? err.isEmpty() : err.contains(stderrHas), qPrintable(err));
    // A missing display must be reported in exactly one line of error output, with or without
    // --verbose.
    if (status == 1)
        QCOMPARE(err.count(u'\n'), 1);
}

QTEST_GUILESS_MAIN(TstInstall)
#include "tst_install.moc"
