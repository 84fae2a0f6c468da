#pragma once

#include "sha256.h"

#include <QByteArray>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <sys/types.h>

// Writing into the installation without ever following a link: every folder on the way is opened
// from a handle on the installation folder with O_NOFOLLOW, so a folder swapped for a link while a
// download runs makes that file fail instead of sending it elsewhere.
namespace InstallFile {

// What kept a file from its place.
enum class Error
{
    None,
    Outside,     // a link, or something that is not a folder, on the way
    NotWritable, // no right to write there, or a read-only file system
    DiskFull,    // no space left, or over a size limit
    Foreign,     // the file there belongs to another user
    Other,
};

// An open folder handle, closed with the object.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd &&other) noexcept : m_fd(other.release()) {}
    Fd &operator=(Fd &&other) noexcept;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd();
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();

private:
    int m_fd = -1;
};

Error errorOf(int errnum);

// The folder of `names` (all but the last of a path's components) below `root`, opened without
// following links; each missing one is made first when `create`. Every folder opened on the way, the
// root among them, must belong to the user running the program (Foreign otherwise, and when its
// owner cannot be read). `error` says why it failed.
Fd openFolder(const QString &root, const QStringList &folders, bool create, Error &error, int &errnum);

// A new file beside its target in an open folder, which takes the target's name only at commit().
class Writer
{
public:
    Writer() = default;
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Confined: `target` is `root` + "/" + a relative path, whose folders are walked (and made) from
    // `root`. Without a root, the target's own folder is taken as it is named.
    // With `hashed`, the SHA-256 of everything written is kept as it goes (sha256()).
    bool open(const QString &root, const QString &target, bool hashed = false);
    // The SHA-256 of everything written so far (opened `hashed`).
    QByteArray sha256();
    bool write(const char *data, qint64 size);
    // Gives the file `mode`, walks to its folder once more from the root and renames it into place
    // there, when that is still the folder it was written in.
    bool commit(mode_t mode);
    // Removes the unfinished file; the target stays as it was.
    void discard();
    bool isOpen() const { return m_file >= 0; }
    qint64 written() const { return m_written + m_pending.size(); }
    // Copies the first `bytes` written so far to a file of its own at `path` (replaced whole).
    bool copyTo(const QString &path, qint64 bytes);

    // The target's permission bits, when it exists as a plain file (followed by no link).
    std::optional<mode_t> existingMode() const;
    Error error() const { return m_error; }
    QString errorString() const { return m_errorString; }

private:
    bool fail(int errnum, const QString &what);
    // Writes what is gathered in m_pending: small pieces go to the system in large ones.
    bool flush();
    // The folder handle of the target, walked from the root.
    Fd walk(bool create);
    // The start of every temporary name for the target: ".name.velko-".
    QByteArray temporaryPrefix() const;
    // Removes what killed runs left in the target's folder.
    void removeStaleTemporaries();

    QString m_root;
    QStringList m_folders;
    QByteArray m_name;
    QByteArray m_temporary;
    Fd m_folder;
    int m_file = -1;
    qint64 m_written = 0; // handed to the system
    QByteArray m_pending;
    std::unique_ptr<Sha256Pipe> m_hash;
    // The folders (device, inode) already swept of what killed runs left.
    QSet<QPair<dev_t, ino_t>> m_swept;
    Error m_error = Error::None;
    QString m_errorString;
};

} // namespace InstallFile
