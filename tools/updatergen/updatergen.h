#pragma once

#include <QImage>
#include <QList>
#include <QRgb>

// The updater window's artwork, drawn in code.
namespace UpdaterGen {

// Where the window's parts sit on the body picture, in pixels.
constexpr int kBodyWidth = 431;
constexpr int kBodyHeight = 163;
constexpr int kBarWidth = 414;
constexpr int kBarHeight = 16;
constexpr int kBarLeft = 9;
constexpr int kBarTops[] = {101, 125};
constexpr int kFrames = 11;

QImage body();
QImage track();

// One frame of the moving bar as colour indexes into barPalette(); index 0 is transparent.
QImage barFrame(int frame);
QList<QRgb> barPalette();

} // namespace UpdaterGen
