#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

// The blocking web fetch of the client's small queries. The calling thread waits, as a user of the
// queries expects: no other handler of the program runs while a fetch is under way, so no handler
// can be entered half-way through another. Every fetch has a time-out.
class Http
{
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{15000};

    struct Response
    {
        int status = 0;
        QByteArray body;
    };

    explicit Http(std::chrono::milliseconds timeout = kDefaultTimeout) : m_timeout(timeout) {}

    // The whole body of a successful (2xx) GET, decoded from code page 949; nothing when the host
    // cannot be reached, the transfer fails or times out, or the server answers with an error status.
    std::optional<QString> get(const QString &url) const;

    // The same fetch, raw; nothing on a transport failure or time-out (an error status still answers).
    std::optional<Response> fetch(const QUrl &url) const;

    std::chrono::milliseconds timeout() const { return m_timeout; }
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

private:
    std::chrono::milliseconds m_timeout;
};
