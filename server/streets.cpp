/*
 * Holds the fixed street table and answers lookups on it: all() hands out the whole table as a
 * read-only span, byArea finds one entry by its area number, and name and shop turn an entry's
 * UTF-16 text into a QString. The table is constexpr static storage, so the span and the pointers
 * handed out stay valid for the whole run.
 */
#include "streets.h"

#include <array>

namespace Streets {

namespace {

// Areas 0 to 8 are the nine large districts; the rest are small islands, reached by bus and left
// through the harbour (area 3).
constexpr std::array<StreetInfo, 16> kStreets{{
    {0, u"햇살광장", true, false, 0, u"분수대 찻집", true},
    {1, u"풍차언덕", true, false, 0, u"", true},
    {2, u"시계탑거리", true, false, 0, u"시계방", true},
    {3, u"별빛항구", true, false, 0, u"등대 매점", true},
    {4, u"은행나무길", true, false, 0, u"", false},
    {5, u"골목시장", true, false, 0, u"단골 떡집", true},
    {6, u"호숫가공원", true, false, 0, u"", false},
    {7, u"북쪽숲길", true, false, 0, u"", false},
    {8, u"노을언덕", true, false, 0, u"작은 화방", false},
    {9, u"등대섬", false, true, 3, u"", false},
    {10, u"바람섬", false, true, 3, u"", false},
    {11, u"구름다리섬", false, true, 3, u"", false},
    {12, u"조개섬", false, true, 3, u"조개껍질 가게", false},
    {13, u"달팽이섬", false, true, 3, u"", false},
    {17, u"고래섬", false, true, 3, u"", false},
    {18, u"비밀정원섬", false, true, 3, u"꽃씨 가게", false},
}};

} // namespace

std::span<const StreetInfo> all()
{
    return kStreets;
}

// A linear search over all sixteen entries. The area numbers are not contiguous (13 is followed by
// 17), so an area number cannot be used as an index into the table.
const StreetInfo *byArea(int area)
{
    for (const StreetInfo &street : kStreets) {
        if (street.area == area)
            return &street;
    }
    // Any number not in the table, such as 14 or a negative one, gives null, and callers must
    // check for it.
    return nullptr;
}

QString name(const StreetInfo &street)
{
    return QString::fromUtf16(street.name);
}

QString shop(const StreetInfo &street)
{
    return QString::fromUtf16(street.shop);
}

} // namespace Streets
