/*
 * Reads and writes options through a QSettings opened afresh on each call, in the native format
 * and the per-user scope, with the application name standing as both organisation and application.
 */
#include "settingsstore.h"

#include <QSettings>

namespace {

QSettings open(const QString &application)
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, application, application);
}

} // namespace

SettingsStore::SettingsStore(QString application) : m_application(std::move(application)) {}

QString SettingsStore::value(const QString &section, const QString &key, const QString &fallback) const
{
    const QVariant v = open(m_application).value(section + u'/' + key);
    return v.isValid() ? v.toString() : fallback;
}

void SettingsStore::setValue(const QString &section, const QString &key, const QString &text)
{
    auto settings = open(m_application);
    settings.setValue(section + u'/' + key, text);
    // Synced at once, so the value is written out before the call returns.
    settings.sync();
}

QString SettingsStore::fileName() const
{
    return open(m_application).fileName();
}
