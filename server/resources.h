#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

// What the sample resource tree ("Street/" beside the programs) holds, so that the looks, items,
// music and sounds the service hands out resolve to pictures and sounds the client can find. Every
// question reads the folders afresh (they are small), so a tree generated after the service started
// is picked up; a missing folder gives a fallback name that simply shows or plays nothing.
class StreetResources
{
public:
    struct Look
    {
        int body = 1;
        std::array<QString, 5> layers;
    };

    explicit StreetResources(QString root);

    const QString &root() const { return m_root; }

    // Three-character music names whose "W/Bks/b-<name>.mid" exists, in order.
    QStringList music() const;
    // The music for a street: its own piece (its area number in three digits) when present, otherwise
    // one of those present, otherwise its own name all the same.
    QString musicFor(int area) const;

    // Body types 1..7 that have a folder under "C/".
    QList<int> bodies() const;
    // Names of the pictures "C/<body>/<layer>/<name>.zvs".
    QStringList layerNames(int body, int layer) const;
    // A look made only of pictures that exist, the same for the same seed while the tree is unchanged.
    Look look(quint32 seed) const;

    // Picture numbers of "I/<number>.zvs".
    QStringList itemPictures() const;
    // Numbers of the effect sounds "W/Eft/eft<n>.rms" and the character sounds "W/Chr/chr<n>.rms".
    QList<int> effects() const;
    QList<int> characterSounds() const;
    // The k-th present effect or character sound (wrapping round), or k + 1 when there are none.
    int effect(int k) const;
    int characterSound(int k) const;

private:
    // Base names of the files "<folder>/<prefix><name><suffix>" whose name is a safe path component.
    QStringList names(const QString &folder, const QString &prefix, const QString &suffix) const;

    QString m_root;
};
