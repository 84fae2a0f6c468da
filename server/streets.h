#pragma once

#include <QString>
#include <span>

// The districts of the city that the bus reaches. Each street's map number is its bus area number,
// so its picture is "Street/M/<area>.map".
struct StreetInfo
{
    int area;
    const char16_t *name;
    bool bus;  // the bus stop is shown and the bus may be taken from here
    bool exit; // the exit button is shown; it leads to `exitTo`
    int exitTo;
    const char16_t *shop; // the building the enter button opens; empty where there is none
    bool busy;            // where the city's regulars gather
};

namespace Streets {

// The street a newcomer arrives on.
inline constexpr int kArrival = 0;
// The walkable lower part of the street, in twips (the street is 12135 x 6495): feet points stay here.
inline constexpr int kLeft = 900;
inline constexpr int kRight = 11235;
inline constexpr int kTop = 3300;
inline constexpr int kBottom = 6300;

std::span<const StreetInfo> all();
const StreetInfo *byArea(int area);

QString name(const StreetInfo &street);
QString shop(const StreetInfo &street);

} // namespace Streets
