#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace tavlora {

// Hands a URL to the desktop's default handler for its scheme.
class UrlOpener {
public:
    // Called on the main thread when the handler that was started could not
    // open the URL after all, with the reason for the user.
    using LateFailure = std::function<void(const QString &reason)>;

    virtual ~UrlOpener() = default;
    // Whether a handler could be started. A failure after that goes to
    // `failed` (none: it is only logged).
    virtual bool open(const QUrl &url, LateFailure failed) = 0;
};

// What the user is told when opening `what` failed.
inline QString openFailure(const QString &what, const QString &reason)
{
    return QStringLiteral("Couldn’t open ") + what + QStringLiteral(": ") + reason;
}

} // namespace tavlora
