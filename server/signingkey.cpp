#include "signingkey.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace SigningKey {

namespace {

// A real key file is one line of base64; anything much longer is not one.
constexpr qint64 kMaxFileBytes = 1024;

void fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The secret key and its public half belong together: a signature made with one is verified by
// the other. A damaged file fails this even where its stored public half is intact.
bool selfConsistent(const QByteArray &secretKey)
{
    const QByteArray sample = "1\nself-check\n2000-01-01 00:00:00\n"_ba;
    const QByteArray signedSample = UpdateSignature::signList(
        sample, 1, QDateTime::currentDateTimeUtc(), {{UpdateSignature::sha256(sample), sample.size()}}, secretKey);
    return UpdateSignature::verify(UpdateSignature::readTrailer(signedSample, 1), 1,
                                   UpdateSignature::publicKeyOf(secretKey));
}

QString damaged(const QString &path)
{
    return u"the update signing key "_s + path +
           u" is damaged; move it away to make a new one (installations that trust the old public key must then "
           "be given the new one)"_s;
}

std::optional<UpdateSignature::KeyPair> read(const QString &path, QString *error)
{
    // The file itself, never what a link points to; and only one that nobody else could have put
    // there or read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        fail(error, errno == ELOOP
                        ? QString(u"the update signing key "_s + path +
                                  u" is a symbolic link; it must be a file of its own (move it away "
                                  "to make a new one)"_s)
                        : QString(u"cannot read the update signing key "_s + path + u": "_s + systemError()));
        return std::nullopt;
    }
    struct stat status
    {};
    QByteArray bytes;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
        (status.st_mode & 077) == 0) {
        bytes.resize(kMaxFileBytes + 1);
        const ssize_t got = ::read(fd, bytes.data(), size_t(bytes.size()));
        bytes.resize(got > 0 ? qsizetype(got) : 0);
    } else {
        ::close(fd);
        fail(error, u"the update signing key "_s + path +
                        u" must be a file of this service's user, readable by that user alone (mode 0600)"_s);
        return std::nullopt;
    }
    ::close(fd);
    const QByteArray text = bytes.trimmed();
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (text.size() > kMaxFileBytes || !decoded || decoded.decoded.size() != UpdateSignature::kSecretKeyBytes ||
        !selfConsistent(decoded.decoded)) {
        fail(error, damaged(path));
        return std::nullopt;
    }
    return UpdateSignature::KeyPair{UpdateSignature::publicKeyOf(decoded.decoded), decoded.decoded};
}

// Writes the new key beside its place, readable by the owner alone from its first byte on, and
// links it into place: a crash never leaves half a key, and of two services starting together
// the second takes the first one's key.
bool store(const QString &path, const QByteArray &secretKey, QString *error)
{
    QByteArray pattern = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) {
        fail(error, u"cannot write the update signing key "_s + path + u": "_s + systemError());
        return false;
    }
    const QByteArray text = secretKey.toBase64() + '\n';
    bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (written && ::link(pattern.constData(), QFile::encodeName(path).constData()) != 0 && errno != EEXIST)
        written = ::rename(pattern.constData(), QFile::encodeName(path).constData()) == 0;
    if (!written)
        fail(error, u"cannot write the update signing key "_s + path + u": "_s + systemError());
    ::unlink(pattern.constData());
    return written;
}

} // namespace

std::optional<UpdateSignature::KeyPair> loadOrCreate(const QString &dataDir, QString *error)
{
    const QString path = QDir(dataDir).filePath(QString::fromLatin1(kFileName));
    // The folder holds the accounts and this key: its owner's alone, whatever the umask.
    if (!QDir().mkpath(dataDir) || ::chmod(QFile::encodeName(dataDir).constData(), 0700) != 0) {
        fail(error, u"cannot create "_s + dataDir + u" for its owner alone"_s);
        return std::nullopt;
    }
    struct stat existing
    {};
    if (::lstat(QFile::encodeName(path).constData(), &existing) != 0) {
        const std::optional<UpdateSignature::KeyPair> made = UpdateSignature::generateKeyPair();
        if (!made) {
            fail(error, u"cannot make an update signing key"_s);
            return std::nullopt;
        }
        if (!store(path, made->secretKey, error))
            return std::nullopt;
    }
    return read(path, error);
}

} // namespace SigningKey
