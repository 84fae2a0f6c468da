#pragma once

#include <QString>

// The per-user store of the client's options: application, section, key -> text.
class SettingsStore
{
public:
    explicit SettingsStore(QString application = QStringLiteral("Velko"));

    // The stored text, or fallback when the key is absent.
    QString value(const QString &section, const QString &key, const QString &fallback = {}) const;
    void setValue(const QString &section, const QString &key, const QString &text);

    QString fileName() const;

private:
    QString m_application;
};
