#pragma once

#include "platform/UrlOpener.h"

#include <QList>
#include <QString>

#include <optional>

namespace tavlora::test {

// Records the URLs handed to the desktop; `works` says whether a handler
// could be started, `lateFailure` what a started one says when it gives up.
class FakeUrlOpener final : public UrlOpener {
public:
    bool works = true;
    std::optional<QString> lateFailure;
    QList<QUrl> opened;

    bool open(const QUrl &url, LateFailure failed) override
    {
        opened << url;
        if (works && lateFailure && failed)
            failed(*lateFailure);
        return works;
    }
};

} // namespace tavlora::test
