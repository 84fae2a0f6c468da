#pragma once

#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>
#include <cstdint>
#include <random>

// Generators of the sample resource tree: every picture, tune and sound is made here in code.
namespace StreetGen {

// Same numbers on every machine: the engine is fully specified, and we do our own scaling.
class Rng
{
public:
    explicit Rng(std::uint32_t seed) : m_engine(seed) {}
    double unit() { return static_cast<double>(m_engine()) / 4294967296.0; }
    int between(int low, int high) { return low + static_cast<int>(unit() * (high - low + 1)); }
    bool chance(double p) { return unit() < p; }

private:
    std::mt19937 m_engine;
};

constexpr QRgb kKey = 0xffff00ff;

// A layer or item on the magenta key, written as an 8-bit BMP under the given name. Returns false
// when the file cannot be written.
bool saveKeyed(const QImage &picture, const QString &path);
bool ensureFolder(const QString &path);

bool writeAvatars(const QDir &street);
bool writeItems(const QDir &street);
bool writeMaps(const QDir &street);
bool writeTunes(const QDir &street);
bool writeSounds(const QDir &street);
// The names of the bus map's areas, the local service's street names: M/bus.txt.
bool writeBusNames(const QDir &street);

} // namespace StreetGen
