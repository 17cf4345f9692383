/*
 * Cuts text to a UTF-16 length, never splitting a surrogate pair; the UTF-8 overload decodes only
 * a bounded prefix first.
 */
#include "boundedtext.h"

#include <algorithm>

QString bounded(const QString &text, int maxLength)
{
    if (maxLength <= 0)
        return QString();
    if (text.size() <= maxLength)
        return text;
    // A high surrogate in the last kept place would lose its partner, so it goes too.
    return text.left(text.at(maxLength - 1).isHighSurrogate() ? maxLength - 1 : maxLength);
}

QString bounded(const std::string &utf8, int maxLength)
{
    if (maxLength <= 0)
        return QString();
    // UTF-8 takes at most four bytes a character.
    const qsizetype bytes = std::min<qsizetype>(qsizetype(utf8.size()), qsizetype(maxLength) * 4);
    return bounded(QString::fromUtf8(utf8.data(), bytes), maxLength);
}
