/*
 * Matches the screens the windowing system reports to the displays the kernel reports, and numbers
 * those displays. matchScreensToDisplays scores every screen and display pair by connector name,
 * EDID model and serial, then assigns pairs greedily from the highest score, so each display goes
 * to one screen at most. DisplayIdentifier::identify reads the connected displays once per call
 * and copies the matched display's values into each screen's identity. CachingDisplayIdentifier
 * keeps that read until invalidate is called.
 */
#include "platform/DisplayIdentity.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace tavlora {

namespace {

// Only letters and digits, upper-cased: EDID texts reach us trimmed and
// cleaned in different ways by different decoders.
QString identityText(const QString &text)
{
    QString result;
    for (QChar c : text) {
        if (c.isLetterOrNumber())
            result += c.toUpper();
    }
    return result;
}

// "HDMI-A-1", "HDMI-1" -> "HDMI1"; "DisplayPort-1", "DP-1" -> "DP1".
QString connectorKey(const QString &name)
{
    // Joins the first dash-separated part with the last, so "HDMI-A-1" gives "HDMI" + "1". A name
    // with no dash is only upper-cased.
    const QStringList parts = name.toUpper().split(u'-', Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return name.toUpper();
    QString type = parts.first();
    if (type == QLatin1String("DISPLAYPORT"))
        type = QStringLiteral("DP");
    return type + parts.last();
}

constexpr int noMatch = -1;

int matchScore(const ScreenDescription &screen, const ConnectedDisplay &display)
{
    const QString screenModel = identityText(screen.model);
    const QString displayModel = identityText(display.edid.monitorName);
    const QString screenSerial = identityText(screen.serialNumber);
    const QString displaySerial = identityText(display.edid.serialString());
    // A field rules a pair out only when both sides give it and they differ. An empty side neither
    // matches nor contradicts.
    if (!screenModel.isEmpty() && !displayModel.isEmpty() && screenModel != displayModel)
        return noMatch;
    if (!screenSerial.isEmpty() && !displaySerial.isEmpty() && screenSerial != displaySerial)
        return noMatch;

    // The weights 8, 4, 2 and 1 make any name match outrank model plus serial (2+1=3), and an
    // exact name outrank a normalised one. For example, screen "HDMI-1" against connector
    // "HDMI-A-1" with the same model scores 4+2=6.
    int score = 0;
    if (!screen.name.isEmpty() && screen.name == display.connector)
        score += 8;
    else if (!screen.name.isEmpty() && connectorKey(screen.name) == connectorKey(display.connector))
        score += 4;
    if (!screenModel.isEmpty() && screenModel == displayModel)
        score += 2;
    if (!screenSerial.isEmpty() && screenSerial == displaySerial)
        score += 1;
    // A pair with no positive evidence is no match, even when nothing contradicts it.
    return score > 0 ? score : noMatch;
}

} // namespace

bool isTouchDisplay(quint16 vendor, quint16 model)
{
    return vendor == touchDisplayVendor && model == touchDisplayModel;
}

int rotationDegrees(Qt::ScreenOrientation orientation)
{
    switch (orientation) {
    case Qt::PortraitOrientation: return 90;
    case Qt::InvertedLandscapeOrientation: return 180;
    case Qt::InvertedPortraitOrientation: return 270;
    default: return 0;
    }
}

QString localizedDisplayName(const ScreenDescription &screen, const DisplayIdentity &identity)
{
    if (!identity.monitorName.isEmpty())
        return identity.monitorName;
    if (!screen.model.trimmed().isEmpty())
        return screen.model.trimmed();
    return screen.name;
}

QString connectorNameWithoutCard(const QString &sysfsName)
{
    // Only a leading "card", its digits and the dash are removed.
    static const QRegularExpression cardPrefix(QStringLiteral("\\Acard[0-9]+-"));
    QString name = sysfsName;
    return name.remove(cardPrefix);
}

void assignDisplayIDs(QList<ConnectedDisplay> &displays)
{
    QSet<quint32> taken;
    for (ConnectedDisplay &display : displays) {
        // The first of two identical displays keeps the number from its EDID alone. A later one
        // whose number is already taken gets one computed with its connector as well.
        quint32 number = displayNumberFor(display.edid);
        if (taken.contains(number))
            number = displayNumberFor(display.edid, display.connector);
        display.displayID = number;
        taken.insert(number);
    }
}

QList<int> matchScreensToDisplays(const QList<ScreenDescription> &screens,
                                  const QList<ConnectedDisplay> &displays)
{
    struct Candidate {
        int score;
        int screen;
        int display;
    };
    QList<Candidate> candidates;
    for (int s = 0; s < screens.size(); ++s) {
        for (int d = 0; d < displays.size(); ++d) {
            const int score = matchScore(screens[s], displays[d]);
            if (score != noMatch)
                candidates.append({score, s, d});
        }
    }
    // stable_sort keeps pairs with equal scores in screen-then-display order, so among ties the
    // lower screen index wins, then the lower display index.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.score > b.score; });

    QList<int> result(screens.size(), -1);
    QList<bool> used(displays.size(), false);
    // Pairs are taken greedily, skipping any whose screen or display is already used. With scores
    // (s0,d0)=6, (s1,d0)=8 and (s0,d1)=4, s1 gets d0 first and s0 then gets d1.
    for (const Candidate &c : candidates) {
        if (result[c.screen] != -1 || used[c.display])
            continue;
        result[c.screen] = c.display;
        used[c.display] = true;
    }
    return result;
}

QList<DisplayIdentity> DisplayIdentifier::identify(const QList<ScreenDescription> &screens) const
{
    const QList<ConnectedDisplay> displays = connectedDisplays();
    const QList<int> matches = matchScreensToDisplays(screens, displays);
    QList<DisplayIdentity> identities;
    identities.reserve(screens.size());
    for (int s = 0; s < screens.size(); ++s) {
        DisplayIdentity identity;
        // Rotation comes from the screen even when no display matched; the other fields then stay
        // zero or empty.
        identity.rotation = screens[s].rotation;
        if (matches[s] >= 0) {
            const ConnectedDisplay &display = displays[matches[s]];
            identity.displayID = display.displayID;
            identity.vendor = display.edid.vendor;
            identity.model = display.edid.model;
            identity.connector = display.connector;
            identity.monitorName = display.edid.monitorName;
        }
        identities.append(identity);
    }
    return identities;
}

bool DisplayIdentifier::isTouchDisplay(quint32 displayID) const
{
    // Number 0 marks an unmatched screen, so it never names a touch display.
    if (displayID == 0)
        return false;
    const QList<ConnectedDisplay> displays = connectedDisplays();
    return std::any_of(displays.cbegin(), displays.cend(), [displayID](const ConnectedDisplay &d) {
        return d.displayID == displayID && tavlora::isTouchDisplay(d.edid.vendor, d.edid.model);
    });
}

QList<ConnectedDisplay> CachingDisplayIdentifier::connectedDisplays() const
{
    // Filled on the first call after construction or after invalidate. The method is const, so the
    // cache is mutable.
    if (!m_cache)
        m_cache = m_source.connectedDisplays();
    return *m_cache;
}

} // namespace tavlora
