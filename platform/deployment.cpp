#include "deployment.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <initializer_list>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMaxIniBytes = 1 << 20;

// A velko.ini as its [Deployment] section says: key names in lower case, values trimmed. Section and
// key names are matched without regard to case, as a person editing the file would expect.
struct Ini
{
    QHash<QString, QString> deployment;
    // "file, line N: what" for the first line that is not a section, a key, a comment or blank, or
    // "file: what" when the file is there but cannot be read.
    QString error;

    std::optional<QString> value(const QString &key) const
    {
        const auto it = deployment.constFind(key);
        return it == deployment.cend() ? std::nullopt : std::optional(*it);
    }
};

Ini readIni(const QString &path)
{
    Ini ini;
    if (path.isEmpty())
        return ini;
    const QFileInfo info(path);
    // A link whose target is gone names a file that was meant to be there.
    if (!info.exists() && !info.isSymLink())
        return ini;
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        ini.error = path + u": "_s + (info.exists() && !info.isFile() ? u"not a file"_s : file.errorString());
        return ini;
    }
    if (file.size() > kMaxIniBytes) {
        ini.error = path + u": larger than %1 bytes"_s.arg(kMaxIniBytes);
        return ini;
    }
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xef\xbb\xbf"))
        bytes.remove(0, 3);
    QString section;
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString line = QString::fromUtf8(lines[n]).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) {
            if (ini.error.isEmpty())
                ini.error = path + u", line %1: neither a [section] nor a key=value"_s.arg(n + 1);
            continue;
        }
        if (section != u"deployment")
            continue;
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        ini.deployment.insert(line.left(equals).trimmed().toLower(), value);
    }
    return ini;
}

QString withSlash(QString url)
{
    if (!url.isEmpty() && !url.endsWith(u'/'))
        url += u'/';
    return url;
}

QString pick(const std::optional<QString> &argument, const char *env, std::initializer_list<const Ini *> files,
             const QString &iniKey, const QString &fallback)
{
    QString v = argument.value_or(QString());
    if (v.isEmpty())
        v = qEnvironmentVariable(env);
    for (const Ini *file : files) {
        if (v.isEmpty())
            v = file->value(iniKey).value_or(QString());
    }
    if (v.isEmpty())
        v = fallback;
    return v;
}

} // namespace

void Deployment::Arguments::addOptions(QCommandLineParser &parser)
{
    parser.addOption({u"site-url"_s, u"The community's web site (the chat API lives under it)."_s, u"url"_s});
    parser.addOption({u"update-url"_s, u"Where the updater fetches the file list and the files."_s, u"url"_s});
    parser.addOption({u"update-pubkey"_s, u"The base64 Ed25519 key the update list must be signed with."_s, u"key"_s});
    parser.addOption({u"allow-unsigned-updates"_s, u"Take an unsigned update list when no key is set."_s});
}

Deployment::Arguments Deployment::Arguments::from(const QCommandLineParser &parser)
{
    const auto value = [&parser](const QString &name) {
        return parser.isSet(name) ? std::optional(parser.value(name)) : std::nullopt;
    };
    Arguments a;
    a.siteUrl = value(u"site-url"_s);
    a.updateUrl = value(u"update-url"_s);
    a.updatePublicKey = value(u"update-pubkey"_s);
    a.allowUnsignedUpdates = parser.isSet(u"allow-unsigned-updates"_s);
    return a;
}

std::optional<Deployment::Arguments> Deployment::Arguments::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    addOptions(parser);
    if (!parser.parse(arguments))
        return std::nullopt;
    return from(parser);
}

QString Deployment::userIni()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Velko/velko.ini"));
}

Deployment Deployment::load(const Arguments &arguments, const QString &programDir, const QString &systemIni,
                            const QString &userIni)
{
    const Ini beside = readIni(QDir(programDir).filePath(QStringLiteral("velko.ini")));
    const Ini system = readIni(systemIni);
    const Ini user = readIni(userIni);
    const std::initializer_list<const Ini *> files = {&user, &beside, &system};
#ifdef VELKO_BUILTIN_SITE_URL
    const QString builtInSite = QStringLiteral(VELKO_BUILTIN_SITE_URL);
#else
    const QString builtInSite;
#endif
    Deployment d;
    d.siteUrl = withSlash(pick(arguments.siteUrl, "VELKO_SITE_URL", files, u"site_url"_s, builtInSite));
    d.updateUrl = withSlash(pick(arguments.updateUrl, "VELKO_UPDATE_URL", files, u"update_url"_s,
                                 d.siteUrl.isEmpty() ? QString() : d.siteUrl + QStringLiteral("update/")));
    // The key: the strongest source that sets it, whatever it sets it to. A file that may set it but
    // cannot be read decides too: the key it meant is unknown.
#ifdef VELKO_BUILTIN_UPDATE_PUBKEY
    d.updatePublicKeySet = true;
    d.updatePublicKey = QStringLiteral(VELKO_BUILTIN_UPDATE_PUBKEY);
#endif
    const auto take = [&d](const std::optional<QString> &value) {
        if (!d.updatePublicKeySet && value) {
            d.updatePublicKeySet = true;
            d.updatePublicKey = value->trimmed();
        }
    };
    const auto takeFile = [&d, &take](const Ini &file) {
        if (!d.updatePublicKeySet && !file.error.isEmpty()) {
            // Set, to nothing that is a key: whatever looks only at the key refuses too.
            d.keySourceError = file.error;
            d.updatePublicKeySet = true;
        }
        take(file.value(u"update_pubkey"_s));
    };
    takeFile(system);
    takeFile(beside);
    take(arguments.updatePublicKey);
    take(qEnvironmentVariableIsSet("VELKO_UPDATE_PUBKEY") ? std::optional(qEnvironmentVariable("VELKO_UPDATE_PUBKEY"))
                                                          : std::nullopt);

    d.allowUnsignedUpdates =
        arguments.allowUnsignedUpdates || qEnvironmentVariable("VELKO_ALLOW_UNSIGNED_UPDATES") == u"1" ||
        beside.value(u"allow_unsigned_updates"_s).value_or(QString()).compare(u"true"_s, Qt::CaseInsensitive) == 0;
    return d;
}
