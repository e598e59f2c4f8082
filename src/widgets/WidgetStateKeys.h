#pragma once

#include "widgets/WidgetManifest.h"

#include <QList>
#include <QString>

namespace tavlora::WidgetBridge {

// The keys a state object can have.
enum class StateKey {
    activity, ai, apiVersion, audio, automations, calendar, focus, instanceID, launcher, metrics,
    note, now, project, reminders, shortcuts, showSeconds, spotify, storage, theme, touchMode,
};

// What makes a key's value change.
enum class StateSource {
    constant,      // never, for one instance
    preferences,   // the preferences
    launchers,     // the preferences, and the desktop entries and icons of custom launchers
    live,          // the clock, the machine and the focus timers
    hub,           // the integration hub; every read of it counts as a read
    page,          // the page's own window ("touchMode", added by the push)
};

struct StateKeyInfo {
    StateKey key;
    QString name;
    QString permission;   // empty: every widget has it
    bool perInstance;     // the value differs between instances of one package
    StateSource source;
};

// Every key of the state object, sorted by name as the serialiser sorts them.
const QList<StateKeyInfo> &stateKeys();

// Whether a widget's state has the key.
bool hasKey(const StateKeyInfo &info, const WidgetManifest &manifest);

} // namespace tavlora::WidgetBridge
