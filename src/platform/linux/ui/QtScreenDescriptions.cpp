#include "platform/linux/ui/QtScreenDescriptions.h"

#include <QGuiApplication>
#include <QScreen>

namespace tavlora {

ScreenDescription describeScreen(const QScreen &screen)
{
    return {screen.name(), screen.manufacturer(), screen.model(), screen.serialNumber(),
            rotationDegrees(screen.orientation())};
}

QList<ScreenDescription> describeScreens()
{
    QList<ScreenDescription> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(describeScreen(*screen));
    return screens;
}

quint32 vornDisplayID(const QScreen &screen, const DisplayIdentifier &identifier)
{
    // Matching needs all screens: a display taken by a better-matching
    // screen must not be given to this one.
    const QList<QScreen *> all = QGuiApplication::screens();
    const qsizetype index = all.indexOf(const_cast<QScreen *>(&screen));
    if (index < 0)
        return identifier.identify({describeScreen(screen)}).constFirst().displayID;
    return identifier.identify(describeScreens()).at(index).displayID;
}

} // namespace tavlora
