#include "codepage.h"

namespace CodePage {

QStringEncoder encoder()
{
    return QStringEncoder(kName);
}

QStringDecoder decoder()
{
    return QStringDecoder(kName);
}

QByteArray encode(QStringView text)
{
    auto e = encoder();
    return e.encode(text);
}

QString decode(QByteArrayView bytes)
{
    auto d = decoder();
    return d.decode(bytes);
}

} // namespace CodePage
