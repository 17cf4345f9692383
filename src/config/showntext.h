#pragma once

#include <QString>

// A text from outside as a page shows it: at most InputLimits::kShownTextLimit
// characters, cut at a line end or a blank where one is near, with an
// ellipsis that says something was left out. The whole text belongs in the
// log, not on the page.
QString shownText(const QString &text);
