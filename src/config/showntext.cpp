#include "showntext.h"

#include "inputlimits.h"

#include <algorithm>

QString shownText(const QString &text)
{
    constexpr int limit = InputLimits::kShownTextLimit;
    if (text.size() <= limit)
        return text;
    // Room for the ellipsis.
    int cut = limit - 1;
    // A break in the second half keeps lines and words whole; earlier than
    // that it would waste the room.
    const int lineEnd = text.lastIndexOf(u'\n', cut);
    const int blank = text.lastIndexOf(u' ', cut);
    const int wordEnd = std::max(lineEnd, blank);
    if (wordEnd > limit / 2)
        cut = wordEnd;
    else if (text.at(cut - 1).isHighSurrogate())
        --cut;
    QString shown = text.left(cut);
    while (!shown.isEmpty() && shown.back().isSpace())
        shown.chop(1);
    return shown + QChar(0x2026);
}
