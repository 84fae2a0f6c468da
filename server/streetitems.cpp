/*
 * Holds the fixed table of street items and looks them up. byPicture compares the picture text
 * with each item's number written in decimal and returns null when none matches, and name turns
 * the stored UTF-16 text into a QString.
 */
#include "streetitems.h"

#include <array>

namespace StreetItems {

namespace {

constexpr std::array<ItemInfo, 12> kItems{{
    {1, ItemLook::GiftBox, u"작은 선물상자"},
    {2, ItemLook::PottedFlower, u"꽃 화분"},
    {3, ItemLook::Apple, u"빨간 사과"},
    {4, ItemLook::GoldCoin, u"금화"},
    {5, ItemLook::Star, u"노란 별"},
    {6, ItemLook::Heart, u"분홍 하트"},
    {7, ItemLook::IceCream, u"아이스크림"},
    {8, ItemLook::Book, u"파란 책"},
    {9, ItemLook::CakeSlice, u"케이크 조각"},
    {10, ItemLook::Lantern, u"종이 초롱"},
    {11, ItemLook::TeddyBear, u"곰 인형"},
    {12, ItemLook::Balloon, u"하늘색 풍선"},
}};

} // namespace

std::span<const ItemInfo> all()
{
    return kItems;
}

const ItemInfo *byPicture(QStringView picture)
{
    for (const ItemInfo &item : kItems) {
        // A text comparison, so "03" does not match picture 3.
        if (picture == QString::number(item.picture))
            return &item;
    }
    return nullptr;
}

QString name(const ItemInfo &item)
{
    return QString::fromUtf16(item.name);
}

} // namespace StreetItems
