#include "TtyBench.h"

#include "app/Form1.h"
#include "support/PtyDevice.h"

#include <QComboBox>
#include <QPushButton>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace TtyBench {

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double cpuSeconds()
{
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

std::map<std::string, double> cpuByThread(pid_t pid)
{
    std::map<std::string, double> threads;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return threads;
    while (dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string task = dir + "/" + e->d_name;
        std::ifstream schedstat(task + "/schedstat");
        std::ifstream comm(task + "/comm");
        std::string name;
        std::getline(comm, name);
        unsigned long long ns = 0;
        // The first number is the thread's time on the CPU in nanoseconds. A thread that ended
        // since the listing yields no number and gets no entry.
        if (schedstat >> ns)
            threads[name + " " + e->d_name] = double(ns) / 1e9;
    }
    ::closedir(d);
    return threads;
}

std::map<std::string, long long> wakeupsByThread(pid_t pid)
{
    std::map<std::string, long long> threads;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return threads;
    while (dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string task = dir + "/" + e->d_name;
        std::ifstream status(task + "/status");
        std::string name;
        std::string row;
        long long switches = -1;
        while (std::getline(status, row)) {
            if (row.rfind("Name:", 0) == 0)
                name = row.substr(row.find_first_not_of(" \t", 5));
            else if (row.rfind("voluntary_ctxt_switches:", 0) == 0)
                switches = std::atoll(row.c_str() + 24);
        }
        if (switches >= 0)
            threads[name + " " + e->d_name] = switches;
    }
    ::closedir(d);
    return threads;
}

std::string makeData(long long total)
{
    std::string data;
    // The loop overshoots total by at most 39 bytes, so the 40 spare ones avoid a reallocation.
    data.reserve(size_t(total) + 40);
    char line[48];
    for (long long i = 0; (long long)data.size() < total; ++i) {
        std::snprintf(line, sizeof line, "%010lld 0123456789abcdefghijklmnopqr\n", i % 10000000000);
        data += line;
    }
    // A total of 100 makes three lines, 120 bytes, cut to 100: the last line may be incomplete.
    data.resize(size_t(total));
    return data;
}

bool openRawPty(Pty &pty)
{
    QString name;
    if (!Tervane::Test::PtyDevice::openRaw(pty.master, pty.slave, name))
        return false;
    pty.name = name.toStdString();
    return true;
}

bool writeFully(int master, const char *data, size_t size, const std::atomic<bool> *stop)
{
    size_t done = 0;
    while (done < size) {
        if (stop && stop->load())
            return false;
        const ssize_t n = ::write(master, data + done, size - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EAGAIN) {
            // The wait ends after 100 ms at the latest, so a set stop flag is noticed even when
            // nobody reads.
            pollfd p{master, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool openAndReceive(Tervane::Form1 &window, const QString &device)
{
    window.comboBox1->setEditText(device);
    window.comboBox2->setEditText(QStringLiteral("115200"));
    window.button8_Click();
    // An enabled button9 is taken as the sign that the port opened.
    if (!window.button9->isEnabled()) {
        std::printf("failed open\n");
        return false;
    }
    window.button4_Click();
    return true;
}

void feedPaced(int master, const std::string &data, size_t pieceBytes, long long intervalNs)
{
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    for (size_t at = 0; at < data.size(); at += pieceBytes) {
        if (!writeFully(master, data.data() + at, std::min(pieceBytes, data.size() - at), nullptr))
            return;
        next.tv_nsec += intervalNs;
        while (next.tv_nsec >= 1'000'000'000L) {
            next.tv_nsec -= 1'000'000'000L;
            ++next.tv_sec;
        }
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

double totalSeconds(const std::map<std::string, double> &threads)
{
    double sum = 0;
    for (const auto &[name, seconds] : threads)
        sum += seconds;
    return sum;
}

} // namespace TtyBench
