#include "platform/TrustedPath.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlora {

TrustedFile::~TrustedFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

TrustedFile::TrustedFile(TrustedFile &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_path(std::move(other.m_path))
    , m_resolvedPath(std::move(other.m_resolvedPath))
{
}

TrustedFile &TrustedFile::operator=(TrustedFile &&other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
        m_resolvedPath = std::move(other.m_resolvedPath);
    }
    return *this;
}

namespace {

// As many links as the kernel follows in one path.
constexpr int linkLimit = 40;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Error cannotCheck(const QString &place, int error)
{
    return Error::fileSystem(QStringLiteral("%1 can’t be checked: %2").arg(place, systemError(error)));
}

// One step of the way: owned by the user or root; a folder or the file
// writable by its owner alone (or its owner's private group too), unless
// it is a root-owned sticky folder. A link's own mode means nothing: who
// may replace it is its folder's matter.
Result<void> checkStep(const QString &place, const struct stat &info, const AccountDirectory &accounts)
{
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return Error{QStringLiteral("%1 is owned by another user (uid %2)").arg(place).arg(info.st_uid)};
    if (S_ISLNK(info.st_mode))
        return {};
    const bool sharedSticky = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) && info.st_uid == 0;
    const bool groupWrites = (info.st_mode & S_IWGRP) && !isPrivateGroup(info.st_gid, info.st_uid, accounts);
    const bool othersWrite = groupWrites || (info.st_mode & S_IWOTH);
    if (othersWrite && !sharedSticky)
        return Error{QStringLiteral("%1 can be changed by other users (mode %2)")
                               .arg(place)
                               .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'))};
    return {};
}

// What a link (opened itself, O_PATH) leads to.
Result<QByteArray> linkTarget(int link, const QString &place)
{
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlinkat(link, "", target.data(), size_t(target.size()));
    if (length < 0)
        return cannotCheck(place, errno);
    if (length == 0)
        return cannotCheck(place, ENOENT);
    if (length >= target.size())
        return cannotCheck(place, ENAMETOOLONG);
    target.truncate(length);
    return target;
}

// An open file descriptor, closed with it.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(Descriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor &operator=(Descriptor &&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// One step of the way opened itself (a link is not followed), and what it is.
struct Step {
    Descriptor opened;
    struct stat info {};
};

Result<Step> openStep(int folder, const char *name, const QString &place)
{
    Step step{Descriptor(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC))};
    if (step.opened.get() < 0 || ::fstat(step.opened.get(), &step.info) != 0)
        return cannotCheck(place, errno);
    return step;
}

// The checked file, opened again for reading through its descriptor (so
// the very same file), so that whoever runs it can tell a script by its
// first bytes; one the user may not read stays open only for running.
int readableFile(Descriptor opened)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(opened.get());
    const int readable = ::open(self.constData(), O_RDONLY | O_CLOEXEC);
    return readable >= 0 ? readable : opened.release();
}

// The folders of the walk from the root down to where it is, each open and
// checked.
class Way {
public:
    explicit Way(const AccountDirectory &accounts) : m_accounts(accounts) {}

    const AccountDirectory &accounts() const { return m_accounts; }

    Result<void> enterRoot()
    {
        Result<Step> root = openStep(AT_FDCWD, "/", QStringLiteral("/"));
        if (!root)
            return root.error();
        if (Result<void> checked = checkStep(QStringLiteral("/"), root->info, m_accounts); !checked)
            return checked;
        m_folders.push_back({std::move(root->opened), QString()});
        return {};
    }

    int here() const { return m_folders.back().opened.get(); }
    QString hereShown() const { return m_folders.size() == 1 ? QStringLiteral("/") : m_folders.back().path; }
    QString placeOf(const QByteArray &step) const { return m_folders.back().path + u'/' + QFile::decodeName(step); }

    void enter(Descriptor folder, QString path) { m_folders.push_back({std::move(folder), std::move(path)}); }
    // "..": the root's parent is the root.
    void up()
    {
        if (m_folders.size() > 1)
            m_folders.pop_back();
    }
    void backToRoot() { m_folders.resize(1); }

private:
    struct Folder {
        Descriptor opened;
        QString path;   // empty for the root
    };
    const AccountDirectory &m_accounts;
    std::vector<Folder> m_folders;
};

// The steps of a path, in order.
QByteArrayList stepsOf(const QByteArray &path)
{
    QByteArrayList steps;
    for (const QByteArray &step : path.split('/')) {
        if (!step.isEmpty() && step != ".")
            steps << step;
    }
    return steps;
}

} // namespace

Result<TrustedFile> openTrustedFile(const QString &path, const AccountDirectory &accounts)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
    Way way(accounts);
    if (Result<void> root = way.enterRoot(); !root)
        return root.error();
    QByteArrayList steps = stepsOf(QFile::encodeName(absolute));
    int links = 0;
    while (!steps.isEmpty()) {
        const QByteArray name = steps.takeFirst();
        if (name == "..") {
            way.up();
            continue;
        }
        const QString place = way.placeOf(name);
        Result<Step> step = openStep(way.here(), name.constData(), place);
        if (!step)
            return step.error();
        if (Result<void> checked = checkStep(place, step->info, way.accounts()); !checked)
            return checked.error();
        const mode_t type = step->info.st_mode & S_IFMT;
        if (type == S_IFDIR) {
            way.enter(std::move(step->opened), place);
        } else if (type == S_IFLNK) {
            if (++links > linkLimit)
                return cannotCheck(place, ELOOP);
            const Result<QByteArray> target = linkTarget(step->opened.get(), place);
            if (!target)
                return target.error();
            if (target->startsWith('/'))
                way.backToRoot();
            steps = stepsOf(*target) + steps;
        } else if (!steps.isEmpty()) {
            return cannotCheck(place, ENOTDIR);
        } else if (type != S_IFREG) {
            return Error{QStringLiteral("%1 is not a regular file").arg(place)};
        } else {
            return TrustedFile(readableFile(std::move(step->opened)), path, place);
        }
    }
    return cannotCheck(way.hereShown(), EISDIR);
}

} // namespace tavlora
