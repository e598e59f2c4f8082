/*
 * Builds a fake Linux system tree inside a temporary folder, so readers of /proc, /sys and /dev
 * can be pointed at root() instead of the real root. Each helper writes one file in the text
 * layout the kernel uses, and every write goes through write(), which hands the path relative to
 * the root to the TempDir. The TempDir member owns the folder, so the tree lasts exactly as long
 * as the SystemTree object.
 */
#pragma once

#include "support/TempDir.h"

#include <QFile>

namespace tavlora::test {

// A fixture tree of /proc, /sys and /dev files for the system readers.
class SystemTree {
public:
    // The folder to give a reader in place of "/".
    QString root() const { return m_dir.path(); }

    void write(const QString &relative, const QByteArray &bytes) const { m_dir.write(relative, bytes); }
    // The result of QFile::remove is ignored, so removing a file that does not exist does nothing.
    void remove(const QString &relative) const { QFile::remove(m_dir.file(relative)); }
    // A /dev/disk/by-* link to a device node below the root.
    void link(const QString &relative, const QString &target) const
    {
        // The target is first created as an empty file so the link points at an existing node,
        // then the link's parent folders are made, since QFile::link does not create them.
        write(target, {});
        QDir().mkpath(QFileInfo(m_dir.file(relative)).absolutePath());
        QFile::link(m_dir.file(target), m_dir.file(relative));
    }

    // Only the aggregate "cpu" line carries the given counters: cpu(10, 0, 5, 85) writes "cpu  10
    // 0 5 85 0 0 0 0 0 0", while the cpu0 line is always "1 2 3 4" followed by zeros.
    void cpu(quint64 user, quint64 nice, quint64 system, quint64 idle) const
    {
        write(QStringLiteral("proc/stat"),
              QStringLiteral("cpu  %1 %2 %3 %4 0 0 0 0 0 0\ncpu0 1 2 3 4 0 0 0 0 0 0\n")
                  .arg(user).arg(nice).arg(system).arg(idle).toUtf8());
    }

    // /proc/net/dev with (name, received, sent) rows.
    void netDev(const QList<std::tuple<QString, quint64, quint64>> &rows) const
    {
        // The two header lines that /proc/net/dev starts with, which a reader has to skip.
        QByteArray text = "Inter-|   Receive                                                |  Transmit\n"
                          " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n";
        // Received bytes go in the first column after the name and sent bytes in the ninth, with
        // packet counts fixed at 10: ("eth0", 500, 70) gives "eth0: 500 10 0 0 0 0 0 0 70 10 0 0 0
        // 0 0 0".
        for (const auto &[name, rx, tx] : rows)
            text += QStringLiteral("%1: %2 10 0 0 0 0 0 0 %3 10 0 0 0 0 0 0\n").arg(name).arg(rx).arg(tx).toUtf8();
        write(QStringLiteral("proc/net/dev"), text);
    }

    void netFlags(const QString &name, const char *flags) const
    {
        write(QStringLiteral("sys/class/net/%1/flags").arg(name), QByteArray(flags) + '\n');
    }

    // /sys/block/<name> with its device number, size and sector counters.
    void block(const QString &name, const char *number, quint64 sectorsRead, quint64 sectorsWritten,
               quint64 size = 1000) const
    {
        const QString base = QStringLiteral("sys/block/%1/").arg(name);
        write(base + QStringLiteral("dev"), QByteArray(number) + '\n');
        write(base + QStringLiteral("size"), QByteArray::number(size) + '\n');
        // The sectors read go in the third field and the sectors written in the seventh; every
        // other counter is fixed.
        write(base + QStringLiteral("stat"),
              QStringLiteral("  100 0 %1 50 200 0 %2 60 0 100 110 0 0 0 0 0 0\n").arg(sectorsRead).arg(sectorsWritten).toUtf8());
    }

    void uptime(double seconds) const
    {
        // The first field has two decimals and the second is fixed, so uptime(12.5) writes "12.50
        // 100.00".
        write(QStringLiteral("proc/uptime"), QByteArray::number(seconds, 'f', 2) + " 100.00\n");
    }

    // /proc/<id>/stat with user + system time split evenly.
    void process(qint64 id, qint64 parent, const QString &name, quint64 ticks, quint64 residentPages = 10,
                 quint64 flags = 0x400100) const
    {
        // The id fills the pid, process group and session fields, the name goes between the
        // parentheses as given, and the resident pages land in field 24. The ticks are split with
        // the odd tick going to system time: 7 ticks give user 3 and system 4.
        write(QStringLiteral("proc/%1/stat").arg(id),
              QStringLiteral("%1 (%2) S %3 %1 %1 0 -1 %4 100 0 0 0 %5 %6 0 0 20 0 1 0 500 1000000 %7 "
                             "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n")
                  .arg(id).arg(name).arg(parent).arg(flags).arg(ticks / 2).arg(ticks - ticks / 2).arg(residentPages)
                  .toUtf8());
    }

private:
    TempDir m_dir;
};

} // namespace tavlora::test
