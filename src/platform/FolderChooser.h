#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tavlora {

// Asks the user for one file or folder in a modal open panel.
class FolderChooser {
public:
    enum class Pick { folder, file };
    // Called on the main thread with the chosen absolute path, or none when
    // the user cancelled.
    using Chosen = std::function<void(std::optional<QString> path)>;

    // Where a panel starts and which files it lists, as name filters
    // ("Applications (*.desktop)"). Every panel names its folder: left to
    // itself a panel opens wherever the program was started from.
    struct Start {
        QString folder;
        QStringList nameFilters;
    };

    virtual ~FolderChooser() = default;
    // Shows a panel titled `title` that accepts a single item of one kind,
    // opened at `start`.
    virtual void choose(const QString &title, Pick pick, const Start &start, Chosen done) = 0;
};

} // namespace tavlora
