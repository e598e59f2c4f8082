#pragma once

#include "integrations/ServiceCallbacks.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace tavlora {

// One Git project with its build log behind "project", and the shortcuts
// behind "automations". Keeps its choices in "project.json" in its folder.
// Operations run on the main thread; `changed` reports news.
class ProjectService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QJsonObject state() const = 0;
    virtual QStringList shortcuts() const = 0;
    virtual QString shortcutStatus() const = 0;
    // Re-reads the project; never fails.
    virtual void refresh(Done done) = 0;
    // Lists the shortcuts; never fails.
    virtual void loadShortcuts(Done done) = 0;
    virtual void runShortcut(const QString &name, Completion done) = 0;
    // Lets the user choose the project folder, or with `log` the build log.
    virtual void choose(bool log, Done done) = 0;

Q_SIGNALS:
    void changed();
};

// Makes the project service that keeps its choices in a folder.
using ProjectServiceFactory = std::function<std::unique_ptr<ProjectService>(const QString &folder)>;

} // namespace tavlora
