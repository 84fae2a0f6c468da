#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QCommandLineParser;

// Where this installation finds the community's servers. The client and the updater both read it
// through this one loader, so they agree on the deployment.
struct Deployment
{
    QString siteUrl; // ends with "/"; empty when nothing names the server
    QString updateUrl;
    // The base64 Ed25519 key the update list must be signed with, as its source wrote it. The key is
    // the trust anchor of the updates, so its sources go the other way round from the addresses,
    // strongest first: the key built in (VELKO_UPDATE_PUBKEY when configuring), the system's
    // velko.ini, the velko.ini beside the program, the command line, the environment. The strongest
    // source that sets it decides, even with an empty value or one that is not a key (the updater
    // then refuses every list); a weaker one is not looked at.
    QString updatePublicKey;
    bool updatePublicKeySet = false;
    // A velko.ini that may set the key but could not be read or understood, as "file, line N: what":
    // nobody can tell which key it meant, so the updater refuses every list. Empty when none.
    QString keySourceError;
    // Whether updates may come from a list nobody signed, for a server that speaks only the plain
    // list: "--allow-unsigned-updates", VELKO_ALLOW_UNSIGNED_UPDATES=1, or allow_unsigned_updates=true
    // in velko.ini. It counts only when no key is set.
    bool allowUnsignedUpdates = false;

    static constexpr const char *kSystemIni = "/etc/velko/velko.ini";

    // The user's own settings file: ~/.config/Velko/velko.ini.
    static QString userIni();

    // What the command line says of the deployment, as the programs' one parser read it.
    struct Arguments
    {
        std::optional<QString> siteUrl;
        std::optional<QString> updateUrl;
        std::optional<QString> updatePublicKey; // set, even when empty
        bool allowUnsignedUpdates = false;

        // The deployment's options, for the programs' parser.
        static void addOptions(QCommandLineParser &parser);
        static Arguments from(const QCommandLineParser &parser);
        // A whole command line (program name first) through a parser with the same options; nothing
        // when it does not parse.
        static std::optional<Arguments> parse(const QStringList &arguments);
    };

    // The addresses, in order: "--site-url URL" / "--update-url URL" on the command line, the
    // environment (VELKO_SITE_URL, VELKO_UPDATE_URL), the user's velko.ini, the velko.ini in
    // programDir, the system's velko.ini ([Deployment] site_url, update_url), then the address built
    // in when configuring (VELKO_SITE_URL), if any. The user's file is never read for the key.
    // Section and key names are read without regard to case.
    static Deployment load(const Arguments &arguments, const QString &programDir,
                           const QString &systemIni = QString::fromLatin1(kSystemIni),
                           const QString &userIni = Deployment::userIni());

    bool hasServer() const { return !siteUrl.isEmpty(); }
    QString apiUrl() const { return siteUrl + QStringLiteral("zelvanew/"); }
};
