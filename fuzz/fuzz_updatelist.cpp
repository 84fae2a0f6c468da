// Feeds arbitrary bytes, decoded as the updater decodes the list's body, to the update list reader,
// puts every entry's path through the folder rules the update flow applies, and reads the signed
// trailer from the same bytes. Checks what they promise: entries are the list's own lines, no
// accepted path leaves the program's folder (no root, drive, "..", "." or empty part, backslashes
// only as separators, no link that leads out), a time stamp is read only when it has exactly the
// list's form, and the trailer holds only well-formed hashes, lengths and signatures over a prefix of the
// list. The entries, signed with our own key, read back as signed.
#include "safepath.h"
#include "updatelist.h"
#include "updatesignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// More entries than this are read but not all looked at on the disk.
constexpr qsizetype kCheckedEntries = 64;

struct Setting
{
    QTemporaryDir base;
    QString root;     // the program's folder
    QString realRoot; // the same with every link resolved
    UpdateSignature::KeyPair keys;
};

Setting &setting()
{
    static Setting s;
    return s;
}

// The program's folder holds a plain folder, a file, a link to a folder inside it, a link out of it
// and a link to nothing: the paths of a list meet each kind on the way.
void lay(Setting &s)
{
    if (!s.base.isValid())
        std::abort();
    const QString base = s.base.path();
    s.root = base + QStringLiteral("/program");
    QDir().mkpath(s.root + QStringLiteral("/Street/M"));
    QDir().mkpath(base + QStringLiteral("/outside/M"));
    QFile file(s.root + QStringLiteral("/velko.exe"));
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    file.close();
    if (!QFile::link(s.root + QStringLiteral("/Street"), s.root + QStringLiteral("/in")) ||
        !QFile::link(base + QStringLiteral("/outside"), s.root + QStringLiteral("/out")) ||
        !QFile::link(s.root + QStringLiteral("/nothing"), s.root + QStringLiteral("/dangling")))
        std::abort();
    s.realRoot = QFileInfo(s.root).canonicalFilePath();
    const auto keys = UpdateSignature::generateKeyPair();
    if (!keys || s.realRoot.isEmpty())
        std::abort();
    s.keys = *keys;
}

// Where `path` really leads, as far as it exists: the nearest existing part with its links resolved.
QString realExisting(QString path)
{
    while (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink()) {
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash <= 0)
            return QString();
        path.truncate(slash);
    }
    return QFileInfo(path).canonicalFilePath();
}

void checkPath(SafePath::Folder &folder, const QString &relative)
{
    const Setting &s = setting();
    const std::optional<QStringList> parts = SafePath::splitRelative(relative);
    const std::optional<QString> local = folder.inside(relative);
    if (!local)
        return;
    if (!parts || !local->startsWith(s.root + u'/') || QDir::cleanPath(*local) != *local)
        std::abort();
    const QString below = local->sliced(s.root.size() + 1);
    if (below.contains(u'\\') || below.split(u'/') != *parts ||
        below.split(u'/').size() != relative.count(u'/') + relative.count(u'\\') + 1)
        std::abort();
    for (const QString &part : *parts) {
        if (part.isEmpty() || part == u"." || part == u".." || part.contains(u':') || !SafePath::isSafeName(part))
            std::abort();
    }
    // A link on the way may lead anywhere inside, never out; a dangling one is never followed.
    const QString real = realExisting(*local);
    if (real != s.realRoot && !real.startsWith(s.realRoot + u'/'))
        std::abort();
}

void checkStamp(const QString &stamp)
{
    const std::optional<QDateTime> at = UpdateList::stampTime(stamp);
    if (!at)
        return;
    // Read in UTC+9 whatever the machine's zone, and written back exactly as listed.
    if (!at->isValid() || at->offsetFromUtc() != 9 * 3600 ||
        at->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) != stamp)
        std::abort();
}

void checkTrailer(const QByteArray &bytes, qsizetype entries)
{
    const UpdateSignature::Trailer trailer = UpdateSignature::readTrailer(bytes, entries);
    if (trailer.entries.size() > entries || (trailer.wellFormed && trailer.entries.size() != entries))
        std::abort();
    for (const UpdateSignature::SignedEntry &entry : trailer.entries) {
        if (entry.sha256.size() != UpdateSignature::kHashBytes || entry.length < 0 ||
            entry.length > UpdateSignature::kMaxEntryLength)
            std::abort();
    }
    if (trailer.wellFormed && (!trailer.present || !trailer.signature || !trailer.expires.isValid()))
        std::abort();
    if (trailer.signature) {
        if (trailer.signature->size() != UpdateSignature::kSignatureBytes || !bytes.startsWith(trailer.signedPart) ||
            !trailer.signedPart.endsWith('\n'))
            std::abort();
    } else if (!trailer.signedPart.isEmpty()) {
        std::abort();
    }
    // Nobody but us holds our secret key, and this list was not signed with it.
    if (UpdateSignature::verify(trailer, entries, setting().keys.publicKey))
        std::abort();
}

// The list's count line and entry lines, signed with our key over one hash per entry, read back with
// every hash and a signature that holds.
void checkSignedAgain(const QByteArray &bytes, qsizetype entries)
{
    qsizetype end = 0;
    qsizetype line = 0;
    for (; line < 1 + 2 * entries && end < bytes.size(); ++line) {
        const qsizetype lf = bytes.indexOf('\n', end);
        end = lf < 0 ? bytes.size() : lf + 1;
    }
    // A list that ends in LF just before its last stamp reads as an entry with an empty stamp, which
    // has no line of its own to sign.
    const QByteArray body = bytes.first(end);
    if (body.isEmpty() || line < 1 + 2 * entries)
        return;
    QList<UpdateSignature::SignedEntry> signedEntries;
    for (qsizetype k = 0; k < entries; ++k)
        signedEntries.append({UpdateSignature::sha256(QByteArray::number(k)), k});
    const QDateTime expires(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);
    const QByteArray list = UpdateSignature::signList(body, entries, expires, signedEntries, setting().keys.secretKey);
    const UpdateSignature::Trailer trailer = UpdateSignature::readTrailer(list, entries);
    bool same =
        trailer.entries.size() == signedEntries.size() && trailer.version == entries && trailer.expires == expires;
    for (qsizetype k = 0; same && k < entries; ++k)
        same = trailer.entries[k].sha256 == signedEntries[k].sha256 && trailer.entries[k].length == k;
    if (!same || !UpdateSignature::verify(trailer, entries, setting().keys.publicKey))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    lay(setting());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    const UpdateList::List list = UpdateList::parse(text);
    const QList<QStringView> lines = QStringView(text).split(u'\n');

    // Entry k is lines 2k-1 and 2k without one CR at their end, while 2k-1 <= 2N.
    const qsizetype entries = list.entries.size();
    if (list.count != 0 && (!std::isfinite(list.count) || list.count < 1))
        std::abort();
    if (double(entries) > list.count + 0.5 || entries > (lines.size() - 1) / 2 ||
        list.barMax() != 2.0 * std::floor(list.count))
        std::abort();
    SafePath::Folder folder(setting().root);
    for (qsizetype k = 0; k < entries; ++k) {
        const UpdateList::Entry &entry = list.entries[k];
        for (const auto &[value, line] : {std::pair{entry.path, lines[2 * k + 1]}, {entry.stamp, lines[2 * k + 2]}}) {
            if (value != (line.endsWith(u'\r') ? line.chopped(1) : line))
                std::abort();
        }
        if (k < kCheckedEntries) {
            checkPath(folder, entry.path);
            checkStamp(entry.stamp);
        }
    }

    checkTrailer(bytes, entries);
    checkSignedAgain(bytes, entries);
    return 0;
}
