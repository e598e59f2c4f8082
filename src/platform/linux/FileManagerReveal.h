#pragma once

#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <functional>

namespace tavlora {

// Shows a file selected in the desktop's file manager through its
// org.freedesktop.FileManager1 interface on the session bus; where no file
// manager answers, opens the file's folder instead.
class FileManagerReveal final {
public:
    static constexpr int callTimeoutMs = 5000;

    FileManagerReveal(QDBusConnection bus, std::function<void(const QUrl &folder)> openFolder);

    void reveal(const QString &path) const;

private:
    QDBusConnection m_bus;
    std::function<void(const QUrl &)> m_openFolder;
};

} // namespace tavlora
