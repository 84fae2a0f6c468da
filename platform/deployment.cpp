#include "deployment.h"

#include <QDir>
#include <QSettings>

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

QString pick(const QStringList &arguments, const QString &option, const char *env, const QSettings &ini,
             const QString &iniKey, const QString &fallback)
{
    QString v = optionValue(arguments, option);
    if (v.isEmpty())
        v = qEnvironmentVariable(env);
    if (v.isEmpty())
        v = ini.value(iniKey).toString();
    if (v.isEmpty())
        v = fallback;
    return v;
}

} // namespace

Deployment Deployment::load(const QStringList &arguments, const QString &programDir)
{
    const QSettings ini(QDir(programDir).filePath(QStringLiteral("velko.ini")), QSettings::IniFormat);
    Deployment d;
    d.siteUrl = withSlash(pick(arguments, QStringLiteral("--site-url"), "VELKO_SITE_URL", ini,
                               QStringLiteral("Deployment/site_url"), QString::fromLatin1(kDefaultSiteUrl)));
    d.updateUrl = withSlash(pick(arguments, QStringLiteral("--update-url"), "VELKO_UPDATE_URL", ini,
                                 QStringLiteral("Deployment/update_url"), d.siteUrl + QStringLiteral("update/")));
    d.updatePublicKey = pick(arguments, QStringLiteral("--update-pubkey"), "VELKO_UPDATE_PUBKEY", ini,
                             QStringLiteral("Deployment/update_pubkey"), QString())
                            .trimmed();
    return d;
}
