/*
 * Converts between the "#rrggbb" text the preferences keep and ThemeColor. Reading falls back to
 * the default primary for malformed text; writing clamps each component and rounds it to a byte.
 */
#include "model/Theme.h"

#include "model/Preferences.h"

#include <algorithm>
#include <cmath>

namespace tavlora::VornTheme {

ThemeColor color(const QString &hex)
{
    const QString checked = isHexColor(hex) ? hex : Preferences::defaultPrimaryHex;
    // Once isHexColor has passed, the six digits always parse. For example, "#edf0e6" gives
    // 0xedf0e6, whose top byte 0xed = 237 becomes red 237/255 ≈ 0.929.
    const uint v = checked.mid(1).toUInt(nullptr, 16);
    return ThemeColor{((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0, 1};
}

std::optional<QString> hex(const ThemeColor &color)
{
    const double components[] = {color.red, color.green, color.blue};
    QString text = QStringLiteral("#");
    for (double c : components) {
        if (std::isnan(c))
            return std::nullopt;
        // Clamping first keeps extended-range values to one byte: 1.2 writes ff, -0.1 writes 00,
        // and 0.5 rounds 127.5 up to 128, written 80.
        const long byte = std::lround(std::clamp(c, 0.0, 1.0) * 255.0);
        text += QString::number(byte, 16).rightJustified(2, u'0');
    }
    return text;
}

} // namespace tavlora::VornTheme
