#pragma once

#include <QString>
#include <QStringList>

// Where this installation finds the community's servers. The client and the updater both read it
// through this one loader, so they agree on the deployment.
struct Deployment
{
    static constexpr const char *kDefaultSiteUrl = "http://127.0.0.1:18940/";

    QString siteUrl; // ends with "/"
    QString updateUrl;

    // In order: "--site-url URL" / "--update-url URL" on the command line, the environment
    // (VELKO_SITE_URL, VELKO_UPDATE_URL), "velko.ini" in programDir ([Deployment] site_url,
    // update_url), then the local service on 127.0.0.1.
    static Deployment load(const QStringList &arguments, const QString &programDir);

    QString apiUrl() const { return siteUrl + QStringLiteral("zelvanew/"); }
};
