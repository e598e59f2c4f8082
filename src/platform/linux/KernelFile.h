#pragma once

#include <QByteArray>

#include <optional>
#include <string>
#include <string_view>

namespace tavlora {

// A file of the kernel's (/proc, /sys) read again and again. procfs and
// sysfs make up a file's text anew on every read from offset 0, so such a
// file stays open and is read with pread into the same buffer; any other
// file (a fixture in a test) is opened for each read, as a plain file must
// be, so that changes and removals show.
class KernelFile {
public:
    explicit KernelFile(QByteArray path = {});
    ~KernelFile();
    KernelFile(KernelFile &&other) noexcept;
    KernelFile &operator=(KernelFile &&other) noexcept;
    KernelFile(const KernelFile &) = delete;
    KernelFile &operator=(const KernelFile &) = delete;

    static constexpr int currentDirectory = -100;   // AT_FDCWD

    const QByteArray &path() const { return m_path; }

    // The whole text as it is now; none when the file cannot be opened or
    // read. The view stays valid until the next read.
    std::optional<std::string_view> read();

    // Whole text of a file opened for this one read, into `buffer`; a
    // relative path is taken from the open folder `directory`.
    static std::optional<std::string_view> readOnce(const char *path, std::string &buffer,
                                                    int directory = currentDirectory);

private:
    bool open();
    void close();

    QByteArray m_path;
    int m_fd = -1;
    bool m_kept = false;   // procfs or sysfs: stays open between reads
    std::string m_buffer;
};

} // namespace tavlora
