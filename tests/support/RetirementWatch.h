#pragma once

#include "platform/linux/ProcessHandle.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <memory>
#include <optional>

namespace tavlora::test {

// What a widget page's retirement shows: whether the page's renderer was
// gone when its profile (and the request filter with it) was released.
class RetirementWatch {
public:
    RetirementWatch(QWebEnginePage &page, QWebEngineProfile *profile)
        : m_renderer(std::make_shared<ProcessHandle>(page.renderProcessPid()))
        , m_profile(profile)
    {
        // Shared: a test that fails early leaves while the profile lives on.
        QObject::connect(profile, &QObject::destroyed, [renderer = m_renderer, seen = m_rendererGoneAtRelease] {
            *seen = !renderer->exists();
        });
    }

    qint64 renderer() const { return m_renderer->pid(); }
    bool rendererRuns() const { return m_renderer->exists(); }
    bool released() const { return m_profile.isNull(); }
    // Set once the profile is gone.
    std::optional<bool> rendererGoneAtRelease() const { return *m_rendererGoneAtRelease; }

private:
    std::shared_ptr<ProcessHandle> m_renderer;
    QPointer<QWebEngineProfile> m_profile;
    std::shared_ptr<std::optional<bool>> m_rendererGoneAtRelease = std::make_shared<std::optional<bool>>();
};

} // namespace tavlora::test
