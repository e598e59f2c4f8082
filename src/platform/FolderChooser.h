#pragma once

#include <QString>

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
};

} // namespace tavlora
