#pragma once

#include "platform/UrlOpener.h"

#include <QList>

namespace tavlora::test {

// Records the URLs handed to the desktop; `works` says whether a handler
// takes them.
class FakeUrlOpener final : public UrlOpener {
public:
    bool works = true;
    QList<QUrl> opened;

    bool open(const QUrl &url) override
    {
        opened << url;
        return works;
    }
};

} // namespace tavlora::test
