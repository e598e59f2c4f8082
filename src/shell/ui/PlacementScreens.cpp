/*
 * Builds the placement's view of the screens by combining Qt's screen list with the descriptions
 * and identities of the displays, matched by position.
 */
#include "shell/ui/PlacementScreens.h"

#include "platform/linux/ui/QtScreenDescriptions.h"

#include <QGuiApplication>
#include <QScreen>

namespace tavlora {

PlacementScreens currentPlacementScreens(const DisplayIdentifier &identifier)
{
    const QList<QScreen *> qtScreens = QGuiApplication::screens();
    const QList<ScreenDescription> descriptions = describeScreens();
    const QList<DisplayIdentity> identities = identifier.identify(descriptions);

    PlacementScreens result;
    for (int i = 0; i < qtScreens.size(); ++i) {
        const QScreen *screen = qtScreens[i];
        // The Qt screen, its description and its identity are read at the same index i, so all
        // three lists are taken in QGuiApplication::screens() order.
        result.screens.append({identities[i].displayID, identities[i].isTouchDisplay(),
                               localizedDisplayName(descriptions[i], identities[i]),
                               QRectF(screen->geometry()), QRectF(screen->availableGeometry())});
        // mainScreen stays empty when no listed screen is the primary one.
        if (screen == QGuiApplication::primaryScreen())
            result.mainScreen = i;
    }
    return result;
}

} // namespace tavlora
