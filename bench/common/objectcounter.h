#pragma once

#include <QtGlobal>

// Counts every QObject built and destroyed in the process, in any thread,
// through the hooks Qt keeps for debuggers and inspectors. Hooks already in
// place are kept and still called.
namespace ObjectCounter {

// False when this Qt does not offer the hooks.
bool install();
quint64 created();
quint64 destroyed();

} // namespace ObjectCounter
