#pragma once

#include "platform/UrlOpener.h"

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

    using OpenFolder = std::function<void(const QUrl &folder, UrlOpener::LateFailure failed)>;

    FileManagerReveal(QDBusConnection bus, OpenFolder openFolder);

    // `failed` hears of a folder that could not be opened in its place.
    void reveal(const QString &path, UrlOpener::LateFailure failed) const;

private:
    QDBusConnection m_bus;
    OpenFolder m_openFolder;
};

} // namespace tavlora
