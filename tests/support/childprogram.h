#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <optional>

// A program a test starts and stops with it.
class ChildProgram
{
public:
    ChildProgram() = default;
    ChildProgram(const ChildProgram &) = delete;
    ChildProgram &operator=(const ChildProgram &) = delete;
    ~ChildProgram() { stop(); }

    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000)) {
                process.kill();
                process.waitForFinished(3000);
            }
        }
    }

    QProcess process;
};

// Where a started local service listens, from the line it prints once it is ready.
struct LocalServiceAddress
{
    quint16 chatPort = 0;
    QString site;
};

// Starts velko-localserver on free ports of 127.0.0.1 with the given data and street folders and
// waits for its ready line; nothing when it does not come within 15 s.
inline std::optional<LocalServiceAddress> startLocalService(ChildProgram &service, const QString &program,
                                                            const QProcessEnvironment &env, const QString &dataDir,
                                                            const QString &streetDir)
{
    using namespace Qt::StringLiterals;
    service.process.setProcessEnvironment(env);
    service.process.start(
        program, {u"--web-port"_s, u"0"_s, u"--chat-port"_s, u"0"_s, u"--data"_s, dataDir, u"--street"_s, streetDir});
    QString ready;
    const bool told = QTest::qWaitFor(
        [&] {
            ready += QString::fromUtf8(service.process.readAllStandardOutput());
            return ready.contains(u'\n') || service.process.state() == QProcess::NotRunning;
        },
        15000);
    if (!told)
        return std::nullopt;
    const auto match = QRegularExpression(u"chat=(\\d+) site=(\\S+)"_s).match(ready);
    if (!match.hasMatch())
        return std::nullopt;
    return LocalServiceAddress{quint16(match.captured(1).toUInt()), match.captured(2)};
}
