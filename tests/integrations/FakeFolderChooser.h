#pragma once

#include "platform/FolderChooser.h"

#include <QList>

namespace tavlora::test {

// Records each open panel and answers it with the next scripted path (none:
// the user cancelled), or leaves it open when `holdOpen` is set.
class FakeFolderChooser final : public FolderChooser {
public:
    struct Panel {
        QString title;
        Pick pick;
        Start start;
        Chosen done;
    };

    void choose(const QString &title, Pick pick, const Start &start, Chosen done) override
    {
        panels.append(Panel{title, pick, start, done});
        if (holdOpen)
            return;
        const std::optional<QString> path = answers.isEmpty() ? std::nullopt : answers.takeFirst();
        done(path);
    }

    QList<Panel> panels;
    QList<std::optional<QString>> answers;
    bool holdOpen = false;
};

} // namespace tavlora::test
