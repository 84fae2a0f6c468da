/*
 * Checks how Deployment::load settles three things: the update key, the server address and the
 * consent to unsigned updates. It draws them from a system-wide ini file, an ini file beside the
 * program, an optional user ini file, environment variables, and the command line as parsed by
 * Deployment::Arguments. Each test writes its files into a QTemporaryDir, passes their paths to
 * load, and sets or unsets the variables it reads. A scope guard clears those variables again so
 * that rows do not leak into each other. When the build carries a key, every expected key gives
 * way to it.
 */
#include "deployment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The key this build of the loader has built in, if any.
#ifdef VELKO_BUILTIN_UPDATE_PUBKEY
const QString kBuiltIn = QStringLiteral(VELKO_BUILTIN_UPDATE_PUBKEY);
#else
// Empty means no key is built in. The tests then keep the expectations in their own rows.
const QString kBuiltIn;
#endif

void writeIni(const QString &path, const QByteArray &line)
{
    // An empty line means no file is written at all, so load finds the file missing rather than
    // empty.
    if (line.isEmpty())
        return;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The line is written under a [Deployment] section that also sets site_url to a local address.
    file.write("[Deployment]\nsite_url=http://127.0.0.1:1/\n" + line + '\n');
}

// The command line as the programs' parser reads it.
Deployment::Arguments argumentsOf(const QStringList &arguments)
{
    // Parse sees a program name as argv[0]. If parsing fails, default Arguments stand in, which
    // means nothing taken from the command line.
    return Deployment::Arguments::parse(QStringList{u"program"_s} + arguments).value_or(Deployment::Arguments{});
}

} // namespace

class TstDeployment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void updateKeyComesFromTheStrongestSourceThatSetsIt_data();
    void updateKeyComesFromTheStrongestSourceThatSetsIt();
    void serverAddressComesFromTheNearestSource_data();
    void serverAddressComesFromTheNearestSource();
    void unsignedUpdatesOnlyByChoice_data();
    void unsignedUpdatesOnlyByChoice();
    void keySourcesAreReadAsWritten_data();
    void keySourcesAreReadAsWritten();
};

void TstDeployment::updateKeyComesFromTheStrongestSourceThatSetsIt_data()
{
    QTest::addColumn<QByteArray>("system"); // the line in /etc/velko/velko.ini, none when empty
    QTest::addColumn<QByteArray>("ini");    // the line in velko.ini beside the program
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("environment"); // "-": unset
    QTest::addColumn<QString>("key");            // "-": none set
    QTest::addColumn<QString>("builtIn");        // the key when one is built in

    // The key holds /, + and =, so the row checks that reading the ini file keeps those characters
    // intact.
    const QByteArray ini = "update_pubkey=aW5pIGtleSBhL2IrYz0=";
    const QString iniKey = u"aW5pIGtleSBhL2IrYz0="_s;
    const QStringList cli{u"--update-pubkey"_s, u"Y2xp"_s};
    // "-" as the expected key means updatePublicKeySet must be false.
    QTest::newRow("nowhere") << QByteArray() << QByteArray() << QStringList() << QByteArray("-") << u"-"_s << kBuiltIn;
    QTest::newRow("velko.ini, with / + and =")
        << QByteArray() << ini << QStringList() << QByteArray("-") << iniKey << kBuiltIn;
    QTest::newRow("velko.ini over the environment")
        << QByteArray() << ini << QStringList() << QByteArray("ZW52") << iniKey << kBuiltIn;
    // A blank from a weaker place never switches a key off.
    QTest::newRow("blank environment under velko.ini")
        << QByteArray() << ini << QStringList() << QByteArray(" ") << iniKey << kBuiltIn;
    // For the key, the file beside the program outranks the command line. The server address ranks
    // them the other way round.
    QTest::newRow("velko.ini over the command line")
        << QByteArray() << ini << cli << QByteArray("-") << iniKey << kBuiltIn;
    QTest::newRow("command line over the environment")
        << QByteArray() << QByteArray() << cli << QByteArray("ZW52") << u"Y2xp"_s << kBuiltIn;
    // The --option=value form must read the same as the option and its value given as two words.
    QTest::newRow("command line with =") << QByteArray() << QByteArray() << QStringList{u"--update-pubkey=Y2xp"_s}
                                         << QByteArray("-") << u"Y2xp"_s << kBuiltIn;
    QTest::newRow("environment alone") << QByteArray() << QByteArray() << QStringList() << QByteArray("ZW52")
                                       << u"ZW52"_s << kBuiltIn;
    // All four sources set a key here, and the system file wins.
    QTest::newRow("system over velko.ini")
        << QByteArray("update_pubkey=c3lz") << ini << cli << QByteArray("ZW52") << u"c3lz"_s << kBuiltIn;
    // A strongest place that sets it empty decides too: the updater then refuses every list.
    QTest::newRow("empty in the system file")
        << QByteArray("update_pubkey=") << ini << QStringList() << QByteArray("-") << QString() << kBuiltIn;
    // A blank variable with nothing stronger set still counts as setting the key: set, and empty.
    QTest::newRow("blank environment alone")
        << QByteArray() << QByteArray() << QStringList() << QByteArray(" ") << QString() << kBuiltIn;
    // Surrounding spaces are trimmed, but the value is not checked to be a real key.
    QTest::newRow("not a key is kept") << QByteArray() << QByteArray("update_pubkey=  not a key ") << QStringList()
                                       << QByteArray("-") << u"not a key"_s << kBuiltIn;
}

void TstDeployment::updateKeyComesFromTheStrongestSourceThatSetsIt()
{
    QFETCH(QByteArray, system);
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, environment);
    QFETCH(QString, key);
    QFETCH(QString, builtIn);
    // The system file is created inside the temporary folder, and load is handed this path instead
    // of a fixed one.
    QTemporaryDir dir;
    const QString systemIni = dir.filePath(u"system.ini"_s);
    writeIni(systemIni, system);
    writeIni(dir.filePath(u"velko.ini"_s), ini);
    if (environment == "-")
        qunsetenv("VELKO_UPDATE_PUBKEY");
    else
        qputenv("VELKO_UPDATE_PUBKEY", environment);
    // The guard unsets the variable on every exit, including the early return of a failed
    // QCOMPARE.
    const auto restore = qScopeGuard([] { qunsetenv("VELKO_UPDATE_PUBKEY"); });
    const Deployment d = Deployment::load(argumentsOf(arguments), dir.path(), systemIni);
    // A key built in is stronger than any file or setting.
    if (!builtIn.isEmpty())
        key = builtIn;
    // The flag is true whenever some source decided, even on an empty key. For example, "empty in
    // the system file" expects set with an empty value.
    QCOMPARE(d.updatePublicKeySet, key != u"-"_s);
    QCOMPARE(d.updatePublicKey, key == u"-"_s ? QString() : key);
}

void TstDeployment::serverAddressComesFromTheNearestSource_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("beside");
    QTest::addColumn<QByteArray>("system");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("update");

    const QByteArray a = "site_url=http://a.test/";
    const QByteArray b = "site_url=http://b.test/site";
    const QByteArray c = "site_url=http://c.test/\nupdate_url=http://u.test/files";
#ifdef VELKO_BUILTIN_SITE_URL
    const QString none = QStringLiteral(VELKO_BUILTIN_SITE_URL);
#else
    const QString none;
#endif
    // With no address anywhere, the site is the built-in one or empty. The update address is then
    // site plus "update/", or empty.
    QTest::newRow("nothing names it") << QStringList() << QByteArray() << QByteArray() << QByteArray() << QByteArray()
                                      << none << (none.isEmpty() ? QString() : none + u"update/"_s);
    QTest::newRow("system file") << QStringList() << QByteArray() << QByteArray() << QByteArray() << c
                                 << u"http://c.test/"_s << u"http://u.test/files/"_s;
    // For the server address, the file beside the program outranks the system file, the reverse of
    // the key's order.
    QTest::newRow("beside the program over the system") << QStringList() << QByteArray() << QByteArray() << b << c
                                                        << u"http://b.test/site/"_s << u"http://u.test/files/"_s;
    QTest::newRow("user's file over both")
        << QStringList() << QByteArray() << a << b << c << u"http://a.test/"_s << u"http://u.test/files/"_s;
    // A blank site_url in the user's file is skipped, so the site falls through to the system
    // file.
    QTest::newRow("blank in the user's file") << QStringList() << QByteArray() << QByteArray("site_url=  ")
                                              << QByteArray() << c << u"http://c.test/"_s << u"http://u.test/files/"_s;
    QTest::newRow("environment over the files") << QStringList() << QByteArray("http://e.test") << a << b << c
                                                << u"http://e.test/"_s << u"http://u.test/files/"_s;
    QTest::newRow("command line over all")
        << QStringList{u"--site-url=http://l.test/"_s} << QByteArray("http://e.test") << a << b << QByteArray()
        << u"http://l.test/"_s << u"http://l.test/update/"_s;
}

void TstDeployment::serverAddressComesFromTheNearestSource()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, environment);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, beside);
    QFETCH(QByteArray, system);
    QFETCH(QString, site);
    QFETCH(QString, update);
    QTemporaryDir dir;
    // Unlike writeIni, this writes every file, even one holding only the section header.
    const auto write = [](const QString &path, const QByteArray &lines) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Deployment]\n" + lines + '\n');
    };
    // Every user file also tries to set the update key. The last check expects that attempt to be
    // ignored.
    write(dir.filePath(u"user.ini"_s), user + "\nupdate_pubkey=dXNlcg==");
    write(dir.filePath(u"system.ini"_s), system);
    write(dir.filePath(u"velko.ini"_s), beside);
    // Rows without an environment value set the variable to empty. The expectations treat this as
    // not naming a server.
    qputenv("VELKO_SITE_URL", environment);
    // Unset so that values left in the shell cannot change the update address or the key.
    qunsetenv("VELKO_UPDATE_URL");
    qunsetenv("VELKO_UPDATE_PUBKEY");
    const auto restore = qScopeGuard([] { qunsetenv("VELKO_SITE_URL"); });
    const Deployment d = Deployment::load(argumentsOf(arguments), dir.path(), dir.filePath(u"system.ini"_s),
                                          dir.filePath(u"user.ini"_s));
    QCOMPARE(d.siteUrl, site);
    // hasServer must follow whether a site address was found.
    QCOMPARE(d.hasServer(), !site.isEmpty());
    QCOMPARE(d.updateUrl, update);
    // The user's file names a server, never the key that updates are checked with.
    QCOMPARE(d.updatePublicKey, kBuiltIn);
}

void TstDeployment::unsignedUpdatesOnlyByChoice_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("not said") << QStringList() << QByteArray() << QByteArray() << false;
    QTest::newRow("command line") << QStringList{u"--allow-unsigned-updates"_s} << QByteArray() << QByteArray() << true;
    // Only the exact value "1" in the environment counts as consent. The next row shows that "yes"
    // does not.
    QTest::newRow("environment") << QStringList() << QByteArray("1") << QByteArray() << true;
    QTest::newRow("environment, not 1") << QStringList() << QByteArray("yes") << QByteArray() << false;
    // The ini file takes a boolean, where true grants consent and false does not.
    QTest::newRow("velko.ini") << QStringList() << QByteArray() << QByteArray("allow_unsigned_updates=true") << true;
    QTest::newRow("velko.ini, false") << QStringList() << QByteArray() << QByteArray("allow_unsigned_updates=false")
                                      << false;
}

void TstDeployment::unsignedUpdatesOnlyByChoice()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, environment);
    QFETCH(QByteArray, ini);
    QFETCH(bool, allowed);
    QTemporaryDir dir;
    writeIni(dir.filePath(u"velko.ini"_s), ini);
    // Here an empty value means unset, unlike the "-" convention of the key test.
    if (environment.isEmpty())
        qunsetenv("VELKO_ALLOW_UNSIGNED_UPDATES");
    else
        qputenv("VELKO_ALLOW_UNSIGNED_UPDATES", environment);
    const auto restore = qScopeGuard([] { qunsetenv("VELKO_ALLOW_UNSIGNED_UPDATES"); });
    // An empty path is passed for the system file.
    const Deployment d = Deployment::load(argumentsOf(arguments), dir.path(), QString());
    QCOMPARE(d.allowUnsignedUpdates, allowed);
}

void TstDeployment::keySourcesAreReadAsWritten_data()
{
    QTest::addColumn<QByteArray>("system"); // the whole file; "dir": a folder in its place; empty: none
    QTest::addColumn<QByteArray>("beside");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("key");   // "-": none set
    QTest::addColumn<QString>("error"); // part of the error; empty: none
    QTest::addColumn<bool>("allowed");

    // VELKO_UPDATE_PUBKEY is "ZW52" in every row: a weaker source that must not win by default.
    const QStringList none;
    // Section and key names are matched without regard to case.
    QTest::newRow("section and key in another case")
        << QByteArray() << QByteArray("[deployment]\nUPDATE_PUBKEY=aW5p\n") << none << u"aW5p"_s << QString() << false;
    // The row also checks that a ; comment, CR LF line ends and spaces around = are all accepted.
    QTest::newRow("system file in another case over velko.ini")
        << QByteArray("; comment\n[DEPLOYMENT]\r\nUpdate_PubKey = c3lz\r\n")
        << QByteArray("[Deployment]\nupdate_pubkey=aW5p\n") << none << u"c3lz"_s << QString() << false;
    // The value TRUE counts as consent. No file sets a key, so the key comes from the environment.
    QTest::newRow("consent in another case")
        << QByteArray() << QByteArray("[Deployment]\nAllow_Unsigned_Updates=TRUE\n") << none << u"ZW52"_s << QString()
        << true;
    // A file that may set the key but cannot be read decides: nobody knows what it meant.
    QTest::newRow("a line that is not a setting") << QByteArray() << QByteArray("[Deployment]\nupdate_pubkey aW5p\n")
                                                  << none << QString() << u"velko.ini, line 2"_s << false;
    // "dir" puts a folder where the system file should be, so reading it fails. The error names
    // that file, and the key ends up empty despite the file beside the program.
    QTest::newRow("system file cannot be read") << QByteArray("dir") << QByteArray("[Deployment]\nupdate_pubkey=aW5p\n")
                                                << none << QString() << u"system.ini"_s << false;
    // A broken file that is weaker than the one setting the key changes nothing and reports no
    // error.
    QTest::newRow("a broken weaker file under a key")
        << QByteArray("[Deployment]\nupdate_pubkey=c3lz\n") << QByteArray("[Deployment\nupdate_pubkey aW5p\n") << none
        << u"c3lz"_s << QString() << false;
    // The loader reads what the programs' parser read, never the raw words.
    QTest::newRow("an option taken as another's value")
        << QByteArray() << QByteArray() << QStringList{u"--site-url"_s, u"--allow-unsigned-updates"_s} << u"ZW52"_s
        << QString() << false;
    // A single dash is accepted by the parser as the long option.
    QTest::newRow("an option with one dash")
        << QByteArray() << QByteArray() << QStringList{u"-update-pubkey"_s, u"Y2xp"_s} << u"Y2xp"_s << QString()
        << false;
}

void TstDeployment::keySourcesAreReadAsWritten()
{
    QFETCH(QByteArray, system);
    QFETCH(QByteArray, beside);
    QFETCH(QStringList, arguments);
    QFETCH(QString, key);
    QFETCH(QString, error);
    QFETCH(bool, allowed);
    QTemporaryDir dir;
    const QString systemIni = dir.filePath(u"system.ini"_s);
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // Creating a folder at the file's path makes opening it as a file fail.
    if (system == "dir")
        QVERIFY(QDir().mkpath(systemIni));
    else if (!system.isEmpty())
        write(systemIni, system);
    if (!beside.isEmpty())
        write(dir.filePath(u"velko.ini"_s), beside);
    qputenv("VELKO_UPDATE_PUBKEY", "ZW52");
    qunsetenv("VELKO_ALLOW_UNSIGNED_UPDATES");
    const auto restore = qScopeGuard([] { qunsetenv("VELKO_UPDATE_PUBKEY"); });
    const Deployment d = Deployment::load(argumentsOf(arguments), dir.path(), systemIni, QString());
    // With a key built in, that key is expected and no key source error is expected.
    if (!kBuiltIn.isEmpty()) {
        key = kBuiltIn;
        error.clear();
    }
    // Every row ends with a key set, since the environment always supplies ZW52 at the least.
    QCOMPARE(d.updatePublicKeySet, true);
    QCOMPARE(d.updatePublicKey, key);
    // The error is matched as a substring, and the actual error is printed on failure.
    QVERIFY2(error.isEmpty() ? d.keySourceError.isEmpty() : d.keySourceError.contains(error),
             qPrintable(d.keySourceError));
    QCOMPARE(d.allowUnsignedUpdates, allowed);
}

QTEST_GUILESS_MAIN(TstDeployment)
#include "tst_deployment.moc"
