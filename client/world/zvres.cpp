#include "zvres.h"

#include "artwork.h"
#include "copies.h"
#include "pictureloader.h"

ZvRes::ZvRes(ResourceTree tree, PictureLoader &loader)
    : m_tree(std::move(tree)), m_loader(loader), m_stand(Artwork::stand()),
      m_standKeyed(Copies::keyedPicture(m_stand, m_stand.size())), m_black(10, 10, QImage::Format_RGB32),
      m_castOn(Artwork::castButton(true)), m_castOff(Artwork::castButton(false)),
      m_speechBox(30, 30, QImage::Format_RGB32)
{
    for (int level = 1; level <= 10; ++level) {
        m_levelIcons[static_cast<size_t>(level - 1)] = Artwork::levelIcon(level);
        m_levelMasks[static_cast<size_t>(level - 1)] = Artwork::levelMask(level);
    }
    m_black.fill(0xff000000);
    m_speechBox.fill(0xff000000);
}

const QImage &ZvRes::levelico(int level) const
{
    return level >= 1 && level <= 10 ? m_levelIcons[static_cast<size_t>(level - 1)] : m_none;
}

const QImage &ZvRes::levelicoF(int level) const
{
    return level >= 1 && level <= 10 ? m_levelMasks[static_cast<size_t>(level - 1)] : m_none;
}

bool ZvRes::createItemEntry(int number)
{
    if (number < 0 || number > kItemNumberLimit)
        return false;
    if (!m_items.contains(number))
        m_items.insert(number, {});
    return true;
}

bool ZvRes::loadItemPicture(int number, QStringView img)
{
    if (!m_items.contains(number))
        return false;
    const std::optional<QString> path = m_tree.itemPicture(img);
    if (!path)
        return false;
    const QImage picture = Copies::flattened(m_loader.load(*path), Copies::kMagenta);
    if (picture.isNull())
        return false;
    m_items[number] = Copies::keyedPicture(picture, kItemSize);
    return true;
}

QImage ZvRes::composeSurface(const Look &look)
{
    QImage surface(kCompositeArea, QImage::Format_RGB32);
    surface.fill(Copies::kMagenta);
    const QRect target(QPoint(0, 0), kAvatarSize);
    for (const std::optional<QString> &path : lookPaths(look)) {
        if (!path)
            continue;
        const QImage picture = Copies::flattened(m_loader.load(*path), Copies::kMagenta);
        Copies::keyedCopy(surface, target, picture);
    }
    return surface;
}

std::array<std::optional<QString>, 6> ZvRes::lookPaths(const Look &look) const
{
    // Body first, then layers 1 to 5: each later picture covers the ones before it.
    std::array<std::optional<QString>, 6> paths;
    paths[0] = m_tree.bodyPicture(look.body);
    for (int k = 1; k <= 5; ++k)
        paths[static_cast<size_t>(k)] = m_tree.layerPicture(look.body, k, look.layers[static_cast<size_t>(k - 1)]);
    return paths;
}

Composite ZvRes::compose(const Look &look)
{
    const Copies::KeyedPicture keyed = Copies::keyedPicture(composeSurface(look), kAvatarSize);
    const size_t key = qHashBits(keyed.image().constBits(), static_cast<size_t>(keyed.image().sizeInBytes()));
    for (auto it = m_composites.constFind(key); it != m_composites.cend() && it.key() == key; ++it) {
        if (*it == keyed)
            return {*it, key};
    }
    m_composites.insert(key, keyed);
    return {keyed, key};
}

void ZvRes::release(size_t key)
{
    auto it = m_composites.find(key);
    while (it != m_composites.end() && it.key() == key) {
        // Only the store still holds it: no slot paints this picture any more.
        if (it->image().isDetached())
            it = m_composites.erase(it);
        else
            ++it;
    }
}
