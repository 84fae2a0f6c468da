#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

// SHA-256 from OpenSSL, fed in pieces: fast enough to hash a download as it comes.
class Sha256
{
public:
    static constexpr qsizetype kBytes = 32;

    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void reset();
    void addData(QByteArrayView bytes);
    // The 32 raw bytes of everything added since the last reset.
    QByteArray result();

    static QByteArray of(QByteArrayView bytes);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};
