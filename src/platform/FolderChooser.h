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

    virtual ~FolderChooser() = default;
    // Shows a panel titled `title` that accepts a single item of one kind.
    virtual void choose(const QString &title, Pick pick, Chosen done) = 0;

    // Where a panel starts and which files it lists, as name filters
    // ("Applications (*.desktop)").
    struct Start {
        QString folder;
        QStringList nameFilters;
    };
    // As choose(), starting there; a chooser that cannot just chooses.
    virtual void chooseFrom(const QString &title, Pick pick, const Start &start, Chosen done)
    {
        choose(title, pick, std::move(done));
    }
};

} // namespace tavlora
