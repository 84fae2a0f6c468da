#pragma once

#include "copies.h"
#include "resourcetree.h"

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <array>
#include <optional>
#include <vector>

class PictureLoader;

// What an avatar looks like: its body type and five clothing layers, as the server names them.
struct Look
{
    QString body;
    std::array<QString, 5> layers;
};

// A composed avatar as the street paints it: pictures laid over each other in order. Mostly these
// are the look's own layers, each prepared as it shows through the composite, so that avatars
// share the pictures of the layers they wear rather than each holding a composite of its own;
// where that would not give the composite's pixels, the one composite.
struct Composite
{
    struct Piece
    {
        Copies::KeyedPicture picture;
        size_t key = 0; // under which the store shares it
    };
    std::vector<Piece> pieces;

    bool isNull() const { return pieces.empty(); }
};

// The picture store: the built-in pictures, the item pictures by picture number, and the pictures
// avatars are painted from. Those are shared by their pixels: every slot wearing the same layer, or
// whose look composes to the same picture, holds the one copy, so a street of ten thousand looks
// costs a picture per layer file, not one per slot.
class ZvRes
{
public:
    static constexpr QSize kAvatarSize{165, 231};    // avatar_width_px x avatar_height_px
    static constexpr QSize kCompositeArea{178, 249}; // drawable area of a composite surface
    static constexpr QSize kItemSize{50, 49};
    static constexpr int kItemNumberLimit = 32767; // item picture numbers run 0 to this

    ZvRes(ResourceTree tree, PictureLoader &loader);

    const ResourceTree &tree() const { return m_tree; }
    PictureLoader &loader() { return m_loader; }

    // Built-in pictures. The keyed stand is the 211 x 97 `standjob` prepared for an unstretched
    // keyed copy.
    const QImage &standjob() const { return m_stand; }
    const Copies::KeyedPicture &standKeyed() const { return m_standKeyed; }
    // `levelico` and `levelicoF`; a null picture outside levels 1 to 10.
    const QImage &levelico(int level) const;
    const QImage &levelicoF(int level) const;
    const QImage &resBlack() const { return m_black; }
    const QImage &castOn() const { return m_castOn; }
    const QImage &castOff() const { return m_castOff; }
    const QImage &speechBox() const { return m_speechBox; }

    // Item pictures (`item_draw`), indexed by picture number. An entry once made stays; loading
    // replaces its picture only when the file reads.
    bool hasItemEntry(int number) const { return m_items.contains(number); }
    bool createItemEntry(int number);
    bool loadItemPicture(int number, QStringView img);
    // The entry's picture, stretched to 50 x 49 and keyed; null when the entry has none.
    Copies::KeyedPicture itemPicture(int number) const { return m_items.value(number); }

    // Reads the body and the five layers and composes them on a magenta 178 x 249 surface, each
    // stretched to 165 x 231 at the top-left, later layers over earlier ones.
    QImage composeSurface(const Look &look);
    // Reads the look's six files once and gives the pictures that, laid over each other, show the
    // composed surface as the street paints it: stretched once more to 165 x 231 and keyed by its
    // top-left colour.
    Composite compose(const Look &look);
    // Takes a slot's composite back, and forgets those of its shared pictures no slot holds any more.
    void release(Composite &&composite);
    qsizetype sharedCompositeCount() const { return m_composites.size(); }

private:
    std::array<std::optional<QString>, 6> lookPaths(const Look &look) const;
    std::vector<QImage> loadLook(const Look &look);
    static QImage composeSurface(const std::vector<QImage> &pictures);
    // A picture in keyed form (a prepared layer, or the keyed composite surface), shared with
    // whoever holds the same pixels.
    Composite::Piece share(const QImage &keyedForm);

    ResourceTree m_tree;
    PictureLoader &m_loader;
    QImage m_stand;
    Copies::KeyedPicture m_standKeyed;
    std::array<QImage, 10> m_levelIcons;
    std::array<QImage, 10> m_levelMasks;
    QImage m_black;
    QImage m_castOn;
    QImage m_castOff;
    QImage m_speechBox;
    QImage m_none;
    QHash<int, Copies::KeyedPicture> m_items;
    QMultiHash<size_t, Copies::KeyedPicture> m_composites;
};
