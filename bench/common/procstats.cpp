#include "procstats.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

qint64 clockNs(clockid_t clock)
{
    timespec ts {};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

qint64 ProcStats::monotonicNs() { return clockNs(CLOCK_MONOTONIC); }

qint64 ProcStats::threadCpuNs() { return clockNs(CLOCK_THREAD_CPUTIME_ID); }

qint64 ProcStats::processCpuNs() { return clockNs(CLOCK_PROCESS_CPUTIME_ID); }

qint64 ProcStats::residentKiB()
{
    // Plain stdio: /proc files report a size of 0, which QFile takes at its word.
    std::FILE *file = std::fopen("/proc/self/status", "r");
    if (!file)
        return -1;
    qint64 kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        long long value = 0;
        if (std::sscanf(line, "VmRSS: %lld kB", &value) == 1) {
            kib = value;
            break;
        }
    }
    std::fclose(file);
    return kib;
}

double ProcStats::secondsSinceProcessStart()
{
    std::FILE *file = std::fopen("/proc/self/stat", "r");
    if (!file)
        return -1;
    char buffer[1024] = {};
    const std::size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    const QByteArray stat(buffer, qsizetype(length));
    // The command name may hold spaces and parentheses; fields count from
    // after its closing parenthesis, where field 3 (state) begins.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // starttime is field 22 of the line, the 20th after the name.
    bool ok = false;
    const qint64 startTicks = fields.value(19).toLongLong(&ok);
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!ok || ticksPerSecond <= 0)
        return -1;
    const double now = double(clockNs(CLOCK_BOOTTIME)) / 1e9;
    return now - double(startTicks) / double(ticksPerSecond);
}
