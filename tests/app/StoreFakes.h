/*
 * Test doubles handed to the store: a sound player that only counts completion chimes, and a
 * launcher whose answers come from public maps and sets each test fills in. The launcher also
 * records every target it is asked to open.
 */
#pragma once

#include "platform/AppLauncher.h"
#include "platform/SoundPlayer.h"

#include <QMap>
#include <QSet>
#include <QStringList>

namespace tavlora::test {

class CountingSound final : public SoundPlayer {
public:
    void playCompletion() override { ++plays; }
    int plays = 0;
};

// Knows a few installed applications and records what it was asked to open.
class FakeLauncher final : public AppLauncher {
public:
    std::optional<QString> locate(const QString &bundleID) const override
    {
        return located.contains(bundleID) ? std::optional<QString>(located.value(bundleID)) : std::nullopt;
    }
    bool exists(const QString &target) const override { return existing.contains(target); }
    void open(const QString &target, Done done) override
    {
        opened << target;
        // done runs at once, before open returns, with whatever failure the test set; leaving
        // failure empty reports success.
        done(failure);
    }

    QMap<QString, QString> located;
    QSet<QString> existing;
    QStringList opened;
    std::optional<QString> failure;
};

} // namespace tavlora::test
