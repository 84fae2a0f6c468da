#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// Where the street's pictures, tunes and sounds lie under the program directory. Every name comes
// from the server, so each one must stand as a single file or folder name: anything that would
// climb out of the tree (a separator, "..", a drive or root prefix) gives no path at all.
class ResourceTree
{
public:
    explicit ResourceTree(QString programDirectory);

    // The folder that holds "Street" for a client in `programDirectory`: the program folder itself,
    // where the updater keeps the tree beside the programs, or else the shared data folder a packaged
    // installation keeps it in, <prefix>/share/velko beside <prefix>/lib/velko.
    static QString rootFor(const QString &programDirectory);

    const QString &programDirectory() const { return m_root; }

    // Street/C/<body>/0.zvs
    std::optional<QString> bodyPicture(QStringView body) const;
    // Street/C/<body>/<layer>/<name>.zvs, layer 1 to 5
    std::optional<QString> layerPicture(QStringView body, int layer, QStringView name) const;
    // Street/I/<img>.zvs
    std::optional<QString> itemPicture(QStringView img) const;
    // Street/M/<map_no>.map
    std::optional<QString> mapPicture(QStringView mapNo) const;
    // Street/W/Bks/b-<three>.mid for a music field of exactly three characters; nothing otherwise.
    std::optional<QString> tune(QStringView music) const;
    // Street/W/Eft/eft<n>.rms and Street/W/Chr/chr<n>.rms
    std::optional<QString> effectSound(QStringView number) const;
    std::optional<QString> characterSound(QStringView number) const;

private:
    std::optional<QString> path(std::initializer_list<QString> folders, QStringView prefix, QStringView name,
                                QStringView suffix) const;

    QString m_root;
};
