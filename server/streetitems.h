#pragma once

#include <QString>
#include <QStringView>
#include <span>

// What a thing lying on the street looks like; the street generator draws each look.
enum class ItemLook
{
    GiftBox,
    PottedFlower,
    Apple,
    GoldCoin,
    Star,
    Heart,
    IceCream,
    Book,
    CakeSlice,
    Lantern,
    TeddyBear,
    Balloon,
};

// A thing the service scatters on the streets: its picture is "Street/I/<picture>.zvs", drawn from
// `look`, and the street shows it under `name`. Name and picture are one row, so they cannot drift apart.
struct ItemInfo
{
    int picture;
    ItemLook look;
    const char16_t *name;
};

namespace StreetItems {

std::span<const ItemInfo> all();
const ItemInfo *byPicture(QStringView picture);
QString name(const ItemInfo &item);

} // namespace StreetItems
