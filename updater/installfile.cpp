/*
 * Writes a download into a folder reached from a root handle, opening each folder below it with
 * O_NOFOLLOW so that no link on the way is followed. Writer::open walks the folders and makes any
 * that are missing. It then refuses a target owned by another user, sweeps leftover temporaries
 * once per folder and creates a uniquely named temporary file beside the target. write() gathers
 * small pieces into blocks of up to 256 KiB; flush() hands each block to the system and, when
 * hashing, to the hash pipe. commit() syncs, walks again from the root and renames only into the
 * same folder; every failure ends in discard(), which unlinks the temporary.
 */
#include "installfile.h"

#include "safepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace InstallFile {

// The held descriptor is closed before the other's is taken; the self check keeps a self-move from
// closing the descriptor it would then keep.
Fd &Fd::operator=(Fd &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

Fd::~Fd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// After this the destructor closes nothing, so the caller owns the returned descriptor.
int Fd::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// ELOOP is what O_NOFOLLOW gives on a link, ENOTDIR a non-folder on the way, and EXDEV a rename
// across file systems; all three count as Outside. Any unlisted value, zero among them, is Other.
Error errorOf(int errnum)
{
    switch (errnum) {
    case ELOOP:
    case ENOTDIR:
    case EXDEV:
        return Error::Outside;
    case EACCES:
    case EPERM:
    case EROFS:
        return Error::NotWritable;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return Error::DiskFull;
    default:
        return Error::Other;
    }
}

namespace {

// Whether an open folder belongs to the user running the updater. A folder whose owner cannot be
// read is not known to be ours.
bool ownFolder(const Fd &folder)
{
    struct stat status;
    if (::fstat(folder.get(), &status) != 0)
        return false;
    // errno is set to EPERM so that openFolder can tell a foreign owner from a failed fstat, whose
    // own errno stays.
    if (status.st_uid != ::geteuid()) {
        errno = EPERM;
        return false;
    }
    return true;
}

} // namespace

Fd openFolder(const QString &root, const QStringList &folders, bool create, Error &error, int &errnum)
{
    // The root itself is opened by name and may be reached through links; only the folders below
    // it are opened with O_NOFOLLOW.
    Fd at(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    bool foreign = false;
    // A folder not owned by the effective user is closed, which ends the walk; foreign records
    // whether ownership, rather than fstat, was the reason.
    const auto owned = [&at, &foreign] {
        if (at.valid() && !ownFolder(at)) {
            foreign = errno == EPERM;
            at = Fd();
        }
    };
    owned();
    for (const QString &name : folders) {
        if (!at.valid())
            break;
        // A name SafePath rejects stops the walk as a non-folder would, so it is reported as
        // Outside.
        if (!SafePath::isSafeName(name)) {
            errno = ENOTDIR;
            at = Fd();
            break;
        }
        const QByteArray encoded = QFile::encodeName(name);
        int fd = ::openat(at.get(), encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A missing folder is made and opened again. EEXIST means it appeared meanwhile, and the
        // second openat still refuses a link in its place.
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(at.get(), encoded.constData(), 0777) == 0 || errno == EEXIST)
                fd = ::openat(at.get(), encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        at = Fd(fd);
        owned();
    }
    // errno is the last failing call's, or the EPERM or ENOTDIR set above. Example: a link named
    // "lib" under the root makes openat fail with ELOOP, which gives Outside.
    if (!at.valid()) {
        errnum = errno;
        error = foreign ? Error::Foreign : errorOf(errnum);
    }
    return at;
}

Writer::~Writer()
{
    discard();
}

// Always returns false so callers can return it directly; the temporary is removed and the target
// stays untouched.
bool Writer::fail(int errnum, const QString &what)
{
    m_error = errorOf(errnum);
    m_errorString = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errnum));
    discard();
    return false;
}

Fd Writer::walk(bool create)
{
    int errnum = 0;
    Fd folder = openFolder(m_root, m_folders, create, m_error, errnum);
    if (!folder.valid())
        m_errorString = QString::fromLocal8Bit(std::strerror(errnum));
    return folder;
}

// Each open starts afresh: an earlier unfinished file is discarded and the hash is restarted.
bool Writer::open(const QString &root, const QString &target, bool hashed)
{
    discard();
    m_hash.reset();
    if (hashed)
        m_hash = std::make_unique<Sha256Pipe>();
    m_error = Error::None;
    m_errorString.clear();
    if (root.isEmpty()) {
        const QFileInfo info(target);
        m_root = info.path();
        m_folders.clear();
        m_name = QFile::encodeName(info.fileName());
    } else {
        // Example: root "/opt/app" and target "/opt/app/lib/x.so" give "lib/x.so", which splits
        // into the folders ["lib"] and the name "x.so".
        QString relative = QDir(root).relativeFilePath(target);
        const std::optional<QStringList> names = SafePath::splitRelative(relative);
        if (!names || names->isEmpty()) {
            m_error = Error::Outside;
            m_errorString = QStringLiteral("not inside ") + root;
            return false;
        }
        m_root = root;
        m_folders = names->mid(0, names->size() - 1);
        m_name = QFile::encodeName(names->last());
    }
    // A folder name cannot be replaced by a file, so it fails as EISDIR.
    if (m_name.isEmpty() || m_name == "." || m_name == "..")
        return fail(EISDIR, QString::fromLocal8Bit(m_name));
    m_folder = walk(true);
    if (!m_folder.valid())
        return false;
    // Another user's file is never replaced, not even by the superuser, nor one whose owner cannot
    // be read.
    struct stat existing;
    // The target is examined without following a link, so a link there is judged by its own owner.
    if (::fstatat(m_folder.get(), m_name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (existing.st_uid != ::geteuid()) {
            m_error = Error::Foreign;
            m_errorString = QStringLiteral("the file there belongs to another user");
            return false;
        }
    } else if (errno != ENOENT) {
        return fail(errno, QStringLiteral("cannot look at ") + target);
    }
    removeStaleTemporaries();
    // The random tail is the low 40 bits of a 64-bit number, written in base 36. O_EXCL with
    // O_NOFOLLOW never opens an existing file or a link. Only a name clash (EEXIST) retries; any
    // other error stops at once. Mode 0600 holds until commit sets the final bits.
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temporary =
            temporaryPrefix() + QByteArray::number(QRandomGenerator::global()->generate64() & 0xffffffffffull, 36);
        m_file =
            ::openat(m_folder.get(), m_temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_file >= 0 || errno != EEXIST)
            break;
    }
    if (m_file < 0) {
        m_temporary.clear();
        return fail(errno, QStringLiteral("cannot make a file beside ") + target);
    }
    return true;
}

namespace {
constexpr qsizetype kGather = 256 * 1024;
} // namespace

QByteArray Writer::temporaryPrefix() const
{
    return '.' + m_name.left(64) + ".velko-";
}

void Writer::removeStaleTemporaries()
{
    // What a run that was killed left: a name of our making (".name.velko-tail"), a plain file of
    // the user's own. Each folder is swept once in the writer's life, the first time a file is begun
    // in it. Another updater may be running in the folder only if two were started at once, and then
    // the one whose file went away fails that file rather than anything worse.
    struct stat folder;
    // Folders are keyed by device and inode, so the same folder reached by another path is swept
    // once.
    if (::fstat(m_folder.get(), &folder) != 0 || m_swept.contains({folder.st_dev, folder.st_ino}))
        return;
    m_swept.insert({folder.st_dev, folder.st_ino});
    // A second descriptor is opened because closedir closes the one fdopendir takes, and that must
    // not be m_folder.
    const int listing = ::openat(m_folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR *dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    static constexpr QByteArrayView kMark = ".velko-";
    QList<QByteArray> stale;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        // The last mark counts, and mark < 2 requires at least one name character after the
        // leading dot. Example: ".app.velko-3f9k" gives mark 4 and tail "3f9k" and is removed;
        // ".velko-x" gives mark 0 and stays. Other targets' temporaries in the folder match too.
        const qsizetype mark = name.lastIndexOf(kMark);
        if (!name.startsWith('.') || mark < 2)
            continue;
        const QByteArrayView tail = name.sliced(mark + kMark.size());
        if (!tail.isEmpty() && tail.size() <= 13 && std::all_of(tail.begin(), tail.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
            }))
            stale.append(name.toByteArray());
    }
    ::closedir(dir);
    // Names are removed only after the listing is closed, and only plain files of the effective
    // user; links and folders of that shape stay.
    for (const QByteArray &name : stale) {
        struct stat status;
        if (::fstatat(m_folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
            status.st_uid == ::geteuid())
            ::unlinkat(m_folder.get(), name.constData(), 0);
    }
}

// Example: with 200 KiB pending, a 100 KiB piece flushes the 200 KiB and then waits alone. A 1 MiB
// piece goes out right after the flush.
bool Writer::write(const char *data, qint64 size)
{
    if (m_file < 0)
        return false;
    if (m_pending.size() + size <= kGather) {
        if (m_pending.capacity() < kGather)
            m_pending.reserve(kGather);
        m_pending.append(data, size);
        return true;
    }
    if (!flush())
        return false;
    if (size <= kGather) {
        m_pending.reserve(kGather);
        m_pending.append(data, size);
        return true;
    }
    // A large piece goes straight to the system.
    m_pending = QByteArray(data, size);
    return flush();
}

// Short writes and EINTR are retried until the block is out. The hash is given each block only
// once it is fully written, in order, so it matches the file.
bool Writer::flush()
{
    const char *data = m_pending.constData();
    qint64 size = m_pending.size();
    while (size > 0) {
        const ssize_t n = ::write(m_file, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno, QStringLiteral("write"));
        }
        data += n;
        size -= n;
        m_written += n;
    }
    // The hashing thread takes the block as it is; the next one starts in new memory.
    if (m_hash)
        m_hash->add(std::move(m_pending));
    m_pending = QByteArray();
    return true;
}

// Pending bytes are flushed first so they are hashed too; the result is empty when not opened
// hashed or when the flush fails.
QByteArray Writer::sha256()
{
    if (!m_hash || !flush())
        return {};
    return m_hash->result();
}

// pread reads at explicit offsets, so the write position of the open temporary is untouched.
// QSaveFile replaces the copy whole or not at all, and asking for more than written() fails.
bool Writer::copyTo(const QString &path, qint64 bytes)
{
    if (m_file < 0 || bytes > written() || !flush())
        return false;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 at = 0; at < bytes;) {
        const ssize_t n = ::pread(m_file, block.data(), size_t(std::min<qint64>(block.size(), bytes - at)), off_t(at));
        if (n <= 0 || out.write(block.constData(), n) != n)
            return false;
        at += n;
    }
    return out.commit();
}

std::optional<mode_t> Writer::existingMode() const
{
    struct stat status;
    if (!m_folder.valid() || ::fstatat(m_folder.get(), m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode))
        return std::nullopt;
    return status.st_mode & 07777;
}

// The data is synced before the rename, so the name points only at data on disk. A device or inode
// that differs from the walk at open means the folder was swapped; the temporary is then unlinked
// through the old handle.
bool Writer::commit(mode_t mode)
{
    if (m_file < 0 || !flush())
        return false;
    if (::fchmod(m_file, mode) != 0 || ::fdatasync(m_file) != 0)
        return fail(errno, QStringLiteral("finish"));
    // The folder must still be the one reached from the root without a link on the way.
    const Fd again = walk(false);
    struct stat was;
    struct stat now;
    if (!again.valid() || ::fstat(m_folder.get(), &was) != 0 || ::fstat(again.get(), &now) != 0 ||
        was.st_dev != now.st_dev || was.st_ino != now.st_ino) {
        discard();
        m_error = Error::Outside;
        m_errorString = QStringLiteral("the folder changed while the file was written");
        return false;
    }
    if (::renameat(m_folder.get(), m_temporary.constData(), again.get(), m_name.constData()) != 0)
        return fail(errno, QStringLiteral("rename"));
    ::close(m_file);
    m_file = -1;
    m_temporary.clear();
    return true;
}

// Can be called any number of times; m_folder stays open for existingMode and later sweeps.
void Writer::discard()
{
    if (m_file >= 0) {
        ::close(m_file);
        m_file = -1;
    }
    m_written = 0;
    m_pending.clear();
    if (!m_temporary.isEmpty() && m_folder.valid())
        ::unlinkat(m_folder.get(), m_temporary.constData(), 0);
    m_temporary.clear();
}

} // namespace InstallFile
