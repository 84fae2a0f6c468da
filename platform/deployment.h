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
    // The base64 Ed25519 key the update list must be signed with, as written; empty when none is
    // given (the updater then takes the list unsigned). A text that is not a key is kept as it is,
    // so the updater can refuse it rather than take it for no key.
    QString updatePublicKey;

    // In order: "--site-url URL" / "--update-url URL" / "--update-pubkey KEY" on the command line,
    // the environment (VELKO_SITE_URL, VELKO_UPDATE_URL, VELKO_UPDATE_PUBKEY), "velko.ini" in
    // programDir ([Deployment] site_url, update_url, update_pubkey), then the local service on
    // 127.0.0.1 (and no key).
    static Deployment load(const QStringList &arguments, const QString &programDir);

    QString apiUrl() const { return siteUrl + QStringLiteral("zelvanew/"); }
};
