#pragma once

#include <QString>

#include <string>

// Text from outside cut to at most `maxLength` UTF-16 units, never splitting
// a surrogate pair. The UTF-8 form decodes only the start of a long string,
// so a huge field costs no more than a short one.
QString bounded(const QString &text, int maxLength);
QString bounded(const std::string &utf8, int maxLength);
