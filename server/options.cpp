/*
 * Turns the program's arguments into ServerOptions or into a message for the user. Each option is
 * declared with its default, so every value read back exists. The text is then checked: ports go
 * through portValue, the connection limit is checked against a range, and folders are made
 * absolute. Only --help leaves the program from here.
 */
#include "options.h"

#include <QCommandLineParser>
#include <QDir>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// toUInt fails on empty or non-numeric text, and values over 65535 are refused rather than
// truncated into quint16, e.g. "70000" gives nullopt instead of 4464.
std::optional<quint16> portValue(const QString &text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port > 65535)
        return std::nullopt;
    return quint16(port);
}

} // namespace

std::variant<ServerOptions, QString> parseCommandLine(const QStringList &arguments, const QString &programDir,
                                                      const QString &defaultDataDir)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"The local stand-in for Zelvane's web, chat and update servers, on 127.0.0.1 only.\n"
        "Demo accounts: demo / demo1234, guest / guest1234, haneul / haneul1234.\n"
        "The update list is signed with a key made at the first start and kept in the data folder\n"
        "(update-signing.key); its public key is printed when the service is ready, as pubkey=<base64>.\n"
        "Give it to the updater as update_pubkey in velko.ini or as VELKO_UPDATE_PUBKEY."_s);
    const QCommandLineOption help(QStringList{u"h"_s, u"help"_s}, u"Show this help."_s);
    const QCommandLineOption bots(u"bots"_s, u"Let a few regulars walk and talk on the busy streets."_s);
    // The default is given as text, so a port never given still goes through the same portValue
    // check as one typed by the user.
    const QCommandLineOption webPort(u"web-port"_s, u"Web port (0: any free one)."_s, u"N"_s,
                                     QString::number(ServerOptions::kWebPort));
    const QCommandLineOption chatPort(u"chat-port"_s, u"Chat port (0: any free one)."_s, u"N"_s,
                                      QString::number(ServerOptions::kChatPort));
    const QCommandLineOption data(u"data"_s, u"Folder of the accounts file and the update signing key."_s, u"DIR"_s,
                                  defaultDataDir);
    const QCommandLineOption street(u"street"_s, u"The resource tree."_s, u"DIR"_s,
                                    QDir(programDir).filePath(u"Street"_s));
    // Not the build folder itself, which holds the development tools and unstripped programs.
    const QCommandLineOption updates(u"updates"_s,
                                     u"The folder the updater mirrors (default: the build's installation)."_s, u"DIR"_s,
                                     QDir(programDir).filePath(QStringLiteral(VELKO_INSTALLATION_FROM_PROGRAM_DIR)));
    const QCommandLineOption oldVersion(u"old-version-until-update"_s,
                                        u"Call the client's version old until the update list has been fetched "
                                        "once (the round trip through the updater)."_s);
    // The default comes from a default-constructed ServerOptions, so the help text and the struct
    // show the same number.
    const QCommandLineOption maxConnections(u"max-connections"_s,
                                            u"Connections open at once on each port (all come from 127.0.0.1)."_s,
                                            u"N"_s, QString::number(ServerOptions().maxConnections));
    parser.addOptions({help, bots, webPort, chatPort, data, street, updates, oldVersion, maxConnections});

    // parse fails on unknown options and on options missing their value, and errorText becomes the
    // returned message.
    if (!parser.parse(arguments))
        return parser.errorText();
    // showHelp prints the usage and exits the process with the given code, so it does not return
    // here.
    if (parser.isSet(help))
        parser.showHelp(0);
    // A stray word, such as a folder given without --street, is refused rather than ignored.
    if (!parser.positionalArguments().isEmpty())
        return u"unexpected argument: "_s + parser.positionalArguments().first();

    ServerOptions options;
    options.bots = parser.isSet(bots);
    const auto web = portValue(parser.value(webPort));
    const auto chat = portValue(parser.value(chatPort));
    if (!web || !chat)
        return u"a port is a number from 0 to 65535"_s;
    options.webPort = *web;
    options.chatPort = *chat;
    bool countOk = false;
    // toInt leaves countOk false on text like "10k", and the range check then refuses, e.g., 0 or
    // 200000.
    options.maxConnections = parser.value(maxConnections).toInt(&countOk);
    if (!countOk || options.maxConnections < 1 || options.maxConnections > 100000)
        return u"--max-connections takes a number from 1 to 100000"_s;
    // absolutePath resolves a relative folder against the current directory now, so later changes
    // of the working directory do not move these folders.
    options.dataDir = QDir(parser.value(data)).absolutePath();
    options.streetDir = QDir(parser.value(street)).absolutePath();
    options.updatesDir = QDir(parser.value(updates)).absolutePath();
    options.oldVersionUntilUpdate = parser.isSet(oldVersion);
    return options;
}
