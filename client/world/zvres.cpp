#include "zvres.h"

#include "artwork.h"
#include "copies.h"
#include "pictureloader.h"

#include <cstring>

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

std::vector<QImage> ZvRes::loadLook(const Look &look)
{
    std::vector<QImage> pictures;
    for (const std::optional<QString> &path : lookPaths(look)) {
        if (!path)
            continue;
        const QImage picture = Copies::flattened(m_loader.load(*path), Copies::kMagenta);
        if (!picture.isNull())
            pictures.push_back(picture);
    }
    return pictures;
}

QImage ZvRes::composeSurface(const std::vector<QImage> &pictures)
{
    QImage surface(kCompositeArea, QImage::Format_RGB32);
    surface.fill(Copies::kMagenta);
    const QRect target(QPoint(0, 0), kAvatarSize);
    for (const QImage &picture : pictures)
        Copies::keyedCopy(surface, target, picture);
    return surface;
}

QImage ZvRes::composeSurface(const Look &look)
{
    return composeSurface(loadLook(look));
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

namespace {

// A layer as it shows through the painted composite, in keyed form (opaque, or 0 where the layer
// leaves the surface alone): each pixel of the 165 x 231 picture samples the composite surface
// where the paint-time stretch samples it, and the surface there samples the layer where the
// compose-time stretch does.
// Gives nothing when laying the layers over each other would not give the composite's pixels: a
// layer that covers the surface's top-left corner changes the composite's key colour, and one with
// magenta pixels of its own punches holes through the layers under it.
std::optional<QImage> layerAsPainted(const QImage &picture)
{
    const QSize size = ZvRes::kAvatarSize;
    const QSize area = ZvRes::kCompositeArea;
    const QRgb key = picture.pixel(0, 0) & 0xffffff;
    constexpr QRgb kHole = Copies::kMagenta & 0xffffff;
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    // The columns that show the layer come first; the rest of each row samples the surface beyond
    // the layer, which stays empty.
    std::vector<int> columns;
    for (int x = 0; x < size.width(); ++x) {
        const int onSurface = Copies::sourceIndex(x, size.width(), area.width());
        if (onSurface >= size.width())
            break;
        columns.push_back(Copies::sourceIndex(onSurface, size.width(), picture.width()));
    }
    const int shown = static_cast<int>(columns.size());
    for (int y = 0; y < size.height(); ++y) {
        auto *d = reinterpret_cast<QRgb *>(out.scanLine(y));
        const int onSurface = Copies::sourceIndex(y, size.height(), area.height());
        if (onSurface >= size.height()) {
            std::fill(d, d + size.width(), 0u);
            continue;
        }
        const auto *s = reinterpret_cast<const QRgb *>(
            picture.constScanLine(Copies::sourceIndex(onSurface, size.height(), picture.height())));
        bool holes = false;
        for (int x = 0; x < shown; ++x) {
            const QRgb pixel = s[columns[static_cast<size_t>(x)]] & 0xffffff;
            holes |= pixel == kHole;
            d[x] = pixel == key ? 0u : (pixel | 0xff000000);
        }
        std::fill(d + shown, d + size.width(), 0u);
        // Magenta of its own is a hole only where the layer is keyed by another colour.
        if ((holes && key != kHole) || (y == 0 && d[0] != 0u))
            return std::nullopt;
    }
    return out;
}

} // namespace

Composite ZvRes::compose(const Look &look)
{
    const std::vector<QImage> pictures = loadLook(look);
    std::vector<QImage> layers;
    for (const QImage &picture : pictures) {
        std::optional<QImage> layer = layerAsPainted(picture);
        if (!layer) {
            Composite whole;
            whole.pieces.push_back(share(Copies::keyedPicture(composeSurface(pictures), kAvatarSize).image()));
            return whole;
        }
        layers.push_back(std::move(*layer));
    }
    Composite composite;
    for (const QImage &layer : layers)
        composite.pieces.push_back(share(layer));
    return composite;
}

Composite::Piece ZvRes::share(const QImage &keyedForm)
{
    // Most layers are worn already: a worn one is found by comparing memory, and a keyed picture is
    // built only for a new one. The key spreads pictures over the store's buckets and need not tell
    // them apart (their pixels do), so every eighth row is enough of them to hash.
    const size_t rowBytes = static_cast<size_t>(keyedForm.width()) * sizeof(QRgb);
    size_t key = 0;
    for (int y = 0; y < keyedForm.height(); y += 8)
        key = qHashBits(keyedForm.constScanLine(y), rowBytes, key);
    const auto samePixels = [&keyedForm, rowBytes](const QImage &held) {
        if (held.size() != keyedForm.size() || held.format() != keyedForm.format())
            return false;
        for (int y = 0; y < keyedForm.height(); ++y)
            if (std::memcmp(held.constScanLine(y), keyedForm.constScanLine(y), rowBytes) != 0)
                return false;
        return true;
    };
    for (auto it = m_composites.constFind(key); it != m_composites.cend() && it.key() == key; ++it) {
        if (samePixels(it->image()))
            return {*it, key};
    }
    const Copies::KeyedPicture keyed = Copies::keyedAsIs(keyedForm);
    m_composites.insert(key, keyed);
    return {keyed, key};
}

void ZvRes::release(Composite &&composite)
{
    // Keys only: the slot's own hold on the pictures must be gone before the store looks for the
    // ones nobody holds.
    std::vector<size_t> keys;
    for (const Composite::Piece &piece : composite.pieces)
        keys.push_back(piece.key);
    composite = {};
    for (const size_t key : keys) {
        auto it = m_composites.find(key);
        while (it != m_composites.end() && it.key() == key) {
            // Only the store still holds it: no slot paints this picture any more.
            if (it->image().isDetached())
                it = m_composites.erase(it);
            else
                ++it;
        }
    }
}
