#include "deployment.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <initializer_list>

namespace {

QString optionValue(const QStringList &arguments, const QString &name)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == name && i + 1 < arguments.size())
            return arguments[i + 1];
        if (a.startsWith(name + u'='))
            return a.mid(name.size() + 1);
    }
    return {};
}

QString withSlash(QString url)
{
    if (!url.isEmpty() && !url.endsWith(u'/'))
        url += u'/';
    return url;
}

QString pick(const QStringList &arguments, const QString &option, const char *env,
             std::initializer_list<const QSettings *> files, const QString &iniKey, const QString &fallback)
{
    QString v = optionValue(arguments, option);
    if (v.isEmpty())
        v = qEnvironmentVariable(env);
    for (const QSettings *file : files) {
        if (v.isEmpty() && file)
            v = file->value(iniKey).toString().trimmed();
    }
    if (v.isEmpty())
        v = fallback;
    return v;
}

} // namespace

// Whether the option is on the command line at all, with or without a value.
bool hasOption(const QStringList &arguments, const QString &name)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == name || arguments[i].startsWith(name + u'='))
            return true;
    }
    return false;
}

QString Deployment::userIni()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Velko/velko.ini"));
}

Deployment Deployment::load(const QStringList &arguments, const QString &programDir, const QString &systemIni,
                            const QString &userIni)
{
    const QSettings ini(QDir(programDir).filePath(QStringLiteral("velko.ini")), QSettings::IniFormat);
    const QSettings system(systemIni, QSettings::IniFormat);
    const QSettings user(userIni, QSettings::IniFormat);
    const std::initializer_list<const QSettings *> files = {userIni.isEmpty() ? nullptr : &user, &ini,
                                                            systemIni.isEmpty() ? nullptr : &system};
#ifdef VELKO_BUILTIN_SITE_URL
    const QString builtInSite = QStringLiteral(VELKO_BUILTIN_SITE_URL);
#else
    const QString builtInSite;
#endif
    Deployment d;
    d.siteUrl = withSlash(pick(arguments, QStringLiteral("--site-url"), "VELKO_SITE_URL", files,
                               QStringLiteral("Deployment/site_url"), builtInSite));
    d.updateUrl = withSlash(pick(arguments, QStringLiteral("--update-url"), "VELKO_UPDATE_URL", files,
                                 QStringLiteral("Deployment/update_url"),
                                 d.siteUrl.isEmpty() ? QString() : d.siteUrl + QStringLiteral("update/")));
    // The key: the strongest source that sets it, whatever it sets it to.
    const QString keyName = QStringLiteral("Deployment/update_pubkey");
#ifdef VELKO_BUILTIN_UPDATE_PUBKEY
    d.updatePublicKeySet = true;
    d.updatePublicKey = QStringLiteral(VELKO_BUILTIN_UPDATE_PUBKEY);
#endif
    const auto take = [&d](bool set, const QString &value) {
        if (!d.updatePublicKeySet && set) {
            d.updatePublicKeySet = true;
            d.updatePublicKey = value.trimmed();
        }
    };
    take(!systemIni.isEmpty() && system.contains(keyName), system.value(keyName).toString());
    take(ini.contains(keyName), ini.value(keyName).toString());
    take(hasOption(arguments, QStringLiteral("--update-pubkey")),
         optionValue(arguments, QStringLiteral("--update-pubkey")));
    take(qEnvironmentVariableIsSet("VELKO_UPDATE_PUBKEY"), qEnvironmentVariable("VELKO_UPDATE_PUBKEY"));

    d.allowUnsignedUpdates = hasOption(arguments, QStringLiteral("--allow-unsigned-updates")) ||
                             qEnvironmentVariable("VELKO_ALLOW_UNSIGNED_UPDATES") == u"1" ||
                             ini.value(QStringLiteral("Deployment/allow_unsigned_updates")).toString() == u"true";
    return d;
}
