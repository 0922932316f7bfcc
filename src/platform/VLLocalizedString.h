#pragma once

#include <QString>

// The English text is the key: the installed translation when there is one,
// the text itself otherwise.
QString VLLocalizedString(const char *english, const char *comment = nullptr);
QString VLLocalizedString(const QString &english);
