#pragma once

#include <QApplication>
#include <QString>

namespace Bench {

// The resource tree a client benchmark reads: the first argument, or the one the build generates.
inline QString programDir(int argc, char *argv[])
{
    return argc > 1 ? QString::fromLocal8Bit(argv[1]) : QApplication::applicationDirPath() + QStringLiteral("/../bin");
}

} // namespace Bench
