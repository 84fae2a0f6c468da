// Writes arbitrary bytes as the settings store's file and loads the option switches through the
// store and the options reader the settings window calls, as at startup. Each switch is either
// left alone or set from a whole number the store really holds; absent keys give the defaults.
#include "answers.h"
#include "settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir &configHome()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The store lives under the user's configuration folder; keep it in a folder of our own.
    qputenv("XDG_CONFIG_HOME", configHome().path().toLocal8Bit());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A new application name each time: the store may cache what it read from a file of the same
    // name and age.
    static int run = 0;
    const SettingsStore store(QStringLiteral("VelkoFuzz%1").arg(++run));
    const QString path = store.fileName();
    QDir().mkpath(QFileInfo(path).path());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    const QString section = QStringLiteral("Position");
    const auto stored = [&](const QString &key, const QString &fallback) {
        return store.value(section, key, fallback);
    };
    const Answers::StoredOptions options = Answers::readOptions(stored);

    const auto check = [&](const std::optional<bool> &on, const QString &key, const QString &fallback) {
        const QString text = stored(key, fallback);
        const std::optional<int> number = Answers::storedOption(text);
        if (on.has_value() != number.has_value() || (on && *on != (*number != 0)))
            std::abort();
    };
    check(options.sound, QStringLiteral("1"), QStringLiteral("1"));
    check(options.music, QStringLiteral("2"), QStringLiteral("1"));
    check(options.translucent, QStringLiteral("3"), QStringLiteral("1"));
    check(options.notifyOff, QStringLiteral("5"), QStringLiteral("0"));
    // The store's folder goes too: a folder left behind by every run slows each later one.
    QFile::remove(path);
    QDir().rmdir(QFileInfo(path).path());
    return 0;
}
