#pragma once

#include <QImage>
#include <QString>

// Loads BMP, GIF, JPEG, PNG and ICO pictures by their content, whatever the file's extension.
// Transparent GIF pixels come back as alpha. Counts its reads so callers can be held to reading a
// file only when they must.
class PictureLoader
{
public:
    // A null image when the file is missing or not a picture.
    QImage load(const QString &path);

    int loadCount() const { return m_loads; }

private:
    int m_loads = 0;
};
