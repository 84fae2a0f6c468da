#pragma once

#include <QString>
#include <QStringList>
#include <variant>

// What the command line chooses.
struct ServerOptions
{
    static constexpr quint16 kWebPort = 18940;
    static constexpr quint16 kChatPort = 18941;

    bool bots = false;
    quint16 webPort = kWebPort;   // 0: any free port
    quint16 chatPort = kChatPort; // 0: any free port
    int maxConnections = 500;     // open at once on each of the two ports
    QString dataDir;              // the accounts file lives here
    QString streetDir;            // the sample resource tree
    QString updatesDir;           // the folder the updater mirrors
    // The version query calls every client old until the update list has been fetched once: a
    // client then goes through the updater and comes back current.
    bool oldVersionUntilUpdate = false;
};

// Parses `arguments` (program name first). Folders not given default to the per-user data folder,
// "<programDir>/Street" for the tree, and for updates the program folder the build lays out beside
// `programDir` as an installation holds it. The error is a message for the user.
// "--help" prints the usage and ends the program.
std::variant<ServerOptions, QString> parseCommandLine(const QStringList &arguments, const QString &programDir,
                                                      const QString &defaultDataDir);
