#pragma once

#include <QtGlobal>

// Clocks and counters of this process, read the way the figures are defined.
namespace ProcStats {

// CLOCK_MONOTONIC, in nanoseconds.
qint64 monotonicNs();
// CPU time of the calling thread (CLOCK_THREAD_CPUTIME_ID), in nanoseconds.
qint64 threadCpuNs();
// CPU time of all threads of the process, in nanoseconds.
qint64 processCpuNs();
// VmRSS from /proc/self/status, in KiB; -1 when it cannot be read.
qint64 residentKiB();
// Seconds since the kernel started this process (its starttime in
// /proc/self/stat, in clock ticks, against CLOCK_BOOTTIME); -1 on failure.
double secondsSinceProcessStart();

} // namespace ProcStats
