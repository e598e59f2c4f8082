#pragma once

#include <QString>

namespace tavlora {

class VornStore;
class Workspace;

// The settings' buttons that open folders and show files in the file
// manager. Their failures, also those that come after the opener started,
// are the store's toast: the window has nothing else to show them in.
void openFolder(Workspace &workspace, VornStore &store, const QString &folder);
void revealFile(Workspace &workspace, VornStore &store, const QString &path);

} // namespace tavlora
