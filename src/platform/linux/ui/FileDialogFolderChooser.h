#pragma once

#include "platform/FolderChooser.h"

namespace tavlora {

// The open panel as an application-modal QFileDialog. It does not block:
// the dashboard keeps running while the panel is open.
class FileDialogFolderChooser final : public FolderChooser {
public:
    void choose(const QString &title, Pick pick, const Start &start, Chosen done) override;
};

} // namespace tavlora
