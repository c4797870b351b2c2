// The Linux implementation of the platform interface: the futex system call and the tty's own
// queues and locks.
#include "serial/platform/Platform.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSerialPort>
#include <QSet>
#include <bit>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace Tervane::Platform {

extern const bool Portable = false;

namespace {

// A futex is 32 bits wide: sleepers wait on the low half of the word.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(std::atomic<quint64>) == sizeof(quint64));

quint32 *futexWord(std::atomic<quint64> &word)
{
    return reinterpret_cast<quint32 *>(&word);
}

int fd(QSerialPort &port)
{
    return int(port.handle());
}

} // namespace

void sleepOnWord(std::atomic<quint64> &word, quint64 expected, std::chrono::nanoseconds timeout)
{
    timespec limit{};
    const timespec *limitOrNone = nullptr;
    if (timeout != NoTimeout) {
        const auto s = std::chrono::duration_cast<std::chrono::seconds>(timeout);
        limit = {time_t(s.count()), long((timeout - s).count())};
        limitOrNone = &limit;
    }
    ::syscall(SYS_futex, futexWord(word), FUTEX_WAIT_PRIVATE, quint32(expected), limitOrNone,
              nullptr, 0);
}

void wakeWord(std::atomic<quint64> &word)
{
    ::syscall(SYS_futex, futexWord(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

Lock lockExclusive(QSerialPort &port)
{
    // Serial terminals hold a port with flock(); Qt's lock file does not see them.
    if (::flock(fd(port), LOCK_EX | LOCK_NB) == 0)
        return Lock::PortLocked;
    return errno == EWOULDBLOCK ? Lock::PortHeld : Lock::PortLockFailed;
}

qint64 writeNow(QSerialPort &port, const char *data, qint64 size)
{
    for (;;) {
        const ssize_t n = ::write(fd(port), data, size_t(size));
        if (n >= 0)
            return n;
        if (errno == EAGAIN)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

bool writeWaitsOnHandle()
{
    return true;
}

qint64 outputQueued(QSerialPort &port)
{
    // What the tty holds, beyond what QSerialPort still buffers.
    int queued = 0;
    return ::ioctl(fd(port), TIOCOUTQ, &queued) == 0 ? queued : 0;
}

QString lastError(QSerialPort &port)
{
    Q_UNUSED(port);
    return qt_error_string(errno);
}

bool deviceMissing(const QString &name)
{
    // Asked directly, because the lock-file step that comes first in QSerialPort turns some
    // missing names (a very long one) into access denied.
    return !QFileInfo::exists(devicePath(name));
}

QString devicePath(const QString &name)
{
    return name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
}

QString stableNameFolder()
{
    return QStringLiteral("/dev/serial/by-id");
}

} // namespace Tervane::Platform

namespace Tervane::Platform {

QString openInPlace(QFile &file)
{
    // Without O_NONBLOCK, opening a FIFO waits for a reader and a terminal for its carrier.
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(),
                          O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return qt_error_string(errno);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const QString reason = qt_error_string(errno);
        ::close(fd);
        return reason;
    }
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return QString();
}

QString frameInForce(QSerialPort &port)
{
    termios tio{};
    if (::tcgetattr(fd(port), &tio) != 0)
        return {};
    int dataBits = 8;
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        dataBits = 5;
        break;
    case CS6:
        dataBits = 6;
        break;
    case CS7:
        dataBits = 7;
        break;
    default:
        break;
    }
    char parity = 'N';
    if (tio.c_cflag & PARENB) {
        const bool odd = tio.c_cflag & PARODD;
        if (tio.c_cflag & CMSPAR)
            parity = odd ? 'M' : 'S';
        else
            parity = odd ? 'O' : 'E';
    }
    return QString::number(dataBits) + QLatin1Char(parity) +
           QString::number(tio.c_cflag & CSTOPB ? 2 : 1);
}

} // namespace Tervane::Platform

namespace Tervane::Platform {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

class LinuxLogFile final : public LogFile {
public:
    explicit LinuxLogFile(int fd) : m_fd(fd) {}
    ~LinuxLogFile() override { ::close(m_fd); }
    LinuxLogFile(const LinuxLogFile &) = delete;
    LinuxLogFile &operator=(const LinuxLogFile &) = delete;

    qint64 write(const char *data, qint64 size, QString *error) override
    {
        for (;;) {
            const ssize_t n = ::write(m_fd, data, size_t(size));
            if (n > 0)
                return n;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return 0;
            if (error)
                *error = systemReason(n < 0 ? errno : ENOSPC);
            return -1;
        }
    }

    void waitWritable(int timeoutMs) override
    {
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, 1, timeoutMs);
    }

    QString sync() override
    {
        // Special files (a FIFO, a terminal) cannot be synced and need not be.
        if (::fdatasync(m_fd) == 0 || errno == EINVAL || errno == EROFS)
            return {};
        return systemReason(errno);
    }

private:
    int m_fd;
};

} // namespace

std::unique_ptr<LogFile> openLogFile(const QString &path, bool append, QString *error)
{
    // Non-blocking, so opening a FIFO never waits for its reader and a full FIFO never holds a
    // write that the log has given up.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0666);
    if (fd < 0) {
        if (error)
            *error = systemReason(errno);
        return nullptr;
    }
    return std::make_unique<LinuxLogFile>(fd);
}

void prepareLogThread(const char *name)
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    pthread_setname_np(pthread_self(), name);
}

} // namespace Tervane::Platform

namespace Tervane::Platform {

namespace {

// Whether a live process other than this one wrote its id into the lock file `path` (the
// decimal text that serial programs and Qt write there).
bool lockedByOther(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const long pid = QString::fromLatin1(file.read(64)).trimmed().toLong(&ok);
    if (!ok || pid <= 0 || pid == ::getpid())
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Of the character devices `devices`, those that some other process has open. Only processes
// whose descriptors this user may read are seen.
QSet<dev_t> openByOthers(const QSet<dev_t> &devices)
{
    QSet<dev_t> held;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return held;
    const pid_t self = ::getpid();
    while (held.size() < devices.size()) {
        const dirent *entry = ::readdir(proc);
        if (!entry)
            break;
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == self)
            continue;
        const std::string fdFolder = "/proc/" + std::string(entry->d_name) + "/fd";
        DIR *fds = ::opendir(fdFolder.c_str());
        if (!fds)
            continue;
        while (const dirent *fdEntry = ::readdir(fds)) {
            struct stat st {};
            if (fdEntry->d_name[0] != '.' &&
                ::fstatat(::dirfd(fds), fdEntry->d_name, &st, 0) == 0 && S_ISCHR(st.st_mode) &&
                devices.contains(st.st_rdev))
                held.insert(st.st_rdev);
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return held;
}

} // namespace

QStringList heldElsewhere(const QStringList &names)
{
    QHash<QString, dev_t> deviceOf;
    QSet<dev_t> devices;
    QStringList held;
    for (const QString &name : names) {
        const QString path = devicePath(name);
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        const QString base = QFileInfo(QFileInfo(path).canonicalFilePath()).fileName();
        bool locked = false;
        for (const char *folder : {"/var/lock", "/run/lock", "/tmp"})
            locked = locked ||
                     lockedByOther(QString::fromLatin1(folder) + QStringLiteral("/LCK..") + base);
        if (locked) {
            held.append(name);
            continue;
        }
        deviceOf.insert(name, st.st_rdev);
        devices.insert(st.st_rdev);
    }
    if (devices.isEmpty())
        return held;
    const QSet<dev_t> open = openByOthers(devices);
    for (auto it = deviceOf.cbegin(); it != deviceOf.cend(); ++it) {
        if (open.contains(it.value()))
            held.append(it.key());
    }
    return held;
}

QStringList portFolders()
{
    // Device nodes come and go in /dev; the stable links in folders of their own.
    return {QStringLiteral("/dev"), QStringLiteral("/dev/serial/by-id"),
            QStringLiteral("/dev/serial/by-path")};
}

} // namespace Tervane::Platform
