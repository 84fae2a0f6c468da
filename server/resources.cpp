/*
 * Answers what the resource tree holds by listing its folders again on each call. names does the
 * common scan: it keeps the safe middle part of each file matching a prefix and suffix and sorts
 * the list with numeric collation. music, layers, items and sounds narrow that list. look and pick
 * turn a seed or index into an entry that exists, or a fixed fallback when a folder is empty.
 */
#include "resources.h"

#include "safepath.h"

#include <QCollator>
#include <QDir>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

bool allDigits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QList<int> numbersOf(const QStringList &names)
{
    QList<int> out;
    for (const QString &name : names) {
        // At most six digits keeps toInt within int. Longer or non-digit names are skipped, and
        // the result is sorted as numbers.
        if (allDigits(name) && name.size() <= 6)
            out.append(name.toInt());
    }
    std::sort(out.begin(), out.end());
    return out;
}

int pick(const QList<int> &present, int k)
{
    // Wraps k round the present numbers, e.g. present {2, 5, 9} and k 4 gives 5. With none present
    // it returns k + 1.
    return present.isEmpty() ? k + 1 : present[k % present.size()];
}

} // namespace

StreetResources::StreetResources(QString root) : m_root(std::move(root)) {}

QStringList StreetResources::names(const QString &folder, const QString &prefix, const QString &suffix) const
{
    const QDir dir(QDir(m_root).filePath(folder));
    QStringList out;
    const QStringList files = dir.entryList({prefix + u'*' + suffix}, QDir::Files | QDir::Readable);
    for (const QString &file : files) {
        // Cuts off prefix and suffix, e.g. "b-012.mid" with "b-" and ".mid" gives "012".
        const QString name = file.mid(prefix.size(), file.size() - prefix.size() - suffix.size());
        if (SafePath::isSafeName(name))
            out.append(name);
    }
    QCollator collator;
    // Numeric mode sorts "2" before "10".
    collator.setNumericMode(true);
    std::sort(out.begin(), out.end(), collator);
    return out;
}

QStringList StreetResources::music() const
{
    QStringList out = names(u"W/Bks"_s, u"b-"_s, u".mid"_s);
    out.removeIf([](const QString &name) { return name.size() != 3; });
    return out;
}

QString StreetResources::musicFor(int area) const
{
    // Zero-padded to three digits, e.g. area 7 gives "007", the name compared against the present
    // pieces.
    const QString own = u"%1"_s.arg(area, 3, 10, QChar(u'0'));
    const QStringList present = music();
    if (present.isEmpty() || present.contains(own))
        return own;
    return present[area % present.size()];
}

QList<int> StreetResources::bodies() const
{
    QList<int> out;
    for (int body = 1; body <= 7; ++body) {
        if (QDir(QDir(m_root).filePath(u"C/%1"_s.arg(body))).exists())
            out.append(body);
    }
    return out;
}

QStringList StreetResources::layerNames(int body, int layer) const
{
    return names(u"C/%1/%2"_s.arg(body).arg(layer), QString(), u".zvs"_s);
}

StreetResources::Look StreetResources::look(quint32 seed) const
{
    const QList<int> present = bodies();
    Look look;
    // Without body folders the seed still picks one of 1 to 7, e.g. seed 9 gives 9 % 7 + 1 = 3.
    look.body = present.isEmpty() ? int(seed % 7) + 1 : present[int(seed % quint32(present.size()))];
    for (int layer = 1; layer <= 5; ++layer) {
        const QStringList choices = layerNames(look.body, layer);
        // Each layer advances the seed by the same linear congruential step, so a seed gives the
        // same look while the tree is unchanged. The bits from 8 upward choose the entry.
        seed = seed * 1103515245u + 12345u;
        // A layer with nothing to choose from names a picture that is not there and adds nothing.
        look.layers[layer - 1] = choices.isEmpty() ? u"0"_s : choices[int((seed >> 8) % quint32(choices.size()))];
    }
    return look;
}

QStringList StreetResources::itemPictures() const
{
    QStringList out = names(u"I"_s, QString(), u".zvs"_s);
    out.removeIf([](const QString &name) { return !allDigits(name); });
    return out;
}

QList<int> StreetResources::effects() const
{
    return numbersOf(names(u"W/Eft"_s, u"eft"_s, u".rms"_s));
}

QList<int> StreetResources::characterSounds() const
{
    return numbersOf(names(u"W/Chr"_s, u"chr"_s, u".rms"_s));
}

int StreetResources::effect(int k) const
{
    return pick(effects(), k);
}

int StreetResources::characterSound(int k) const
{
    return pick(characterSounds(), k);
}
