#pragma once

#include <QString>

namespace DataDirectory {

// Where the client bundle lives: "../data" beside the executable, then
// "data" in its directory, then "data" in it or one of its five nearest
// ancestors, and only when none of those has it, "../share/tavra" beside the
// executable (an installed client: <prefix>/bin and <prefix>/share/tavra).
// Only client-bundle.json steers the choice; when nothing is found the
// executable directory's "data" is returned.
QString find(const QString &applicationDir);

} // namespace DataDirectory
