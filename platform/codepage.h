#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

// The service's text travels in code page 949 (the Korean superset of EUC-KR).
// Qt only reaches it through ICU under the name "windows-949": "CP949" is accepted too but names
// another table that silently mangles Korean, so the name lives here and nowhere else.
namespace CodePage {

inline constexpr const char *kName = "windows-949";

QByteArray encode(QStringView text);
QString decode(QByteArrayView bytes);

QStringEncoder encoder();
// A decoder keeps a lead byte cut off at the end of one chunk for the next one, so a stream read
// in pieces decodes as if read at once.
QStringDecoder decoder();

} // namespace CodePage
