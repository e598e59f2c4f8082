#pragma once

#include "platform/linux/ProcessHandle.h"
#include "widgets/ui/WidgetRequestInterceptor.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <memory>
#include <optional>

namespace tavlora::test {

// What a widget page's retirement shows: whether the page's renderer was
// gone when its profile (and the request filter with it) was released, and
// how long the filter had refused nothing by then. Made just before the
// retirement starts.
class RetirementWatch {
public:
    RetirementWatch(QWebEnginePage &page, QWebEngineProfile *profile, WidgetRequestInterceptor *filter = nullptr)
        : m_renderer(std::make_shared<ProcessHandle>(page.renderProcessPid()))
        , m_profile(profile)
    {
        m_lastRefusal->start();
        // Shared: a test that fails early leaves while the profile lives on.
        if (filter)
            QObject::connect(filter, &WidgetRequestInterceptor::requestBlocked,
                             [refused = m_lastRefusal] { refused->start(); });
        QObject::connect(profile, &QObject::destroyed,
                         [renderer = m_renderer, seen = m_rendererGoneAtRelease, refused = m_lastRefusal,
                          quiet = m_quietAtRelease] {
                             *seen = !renderer->exists();
                             *quiet = refused->elapsed();
                         });
    }

    qint64 renderer() const { return m_renderer->pid(); }
    bool rendererRuns() const { return m_renderer->exists(); }
    bool released() const { return m_profile.isNull(); }
    // Set once the profile is gone.
    std::optional<bool> rendererGoneAtRelease() const { return *m_rendererGoneAtRelease; }
    // Set once the profile is gone: milliseconds from the filter's last
    // refusal (or, without one, from the watch's making) to the release.
    std::optional<qint64> quietAtRelease() const { return *m_quietAtRelease; }

private:
    std::shared_ptr<ProcessHandle> m_renderer;
    QPointer<QWebEngineProfile> m_profile;
    std::shared_ptr<std::optional<bool>> m_rendererGoneAtRelease = std::make_shared<std::optional<bool>>();
    std::shared_ptr<QElapsedTimer> m_lastRefusal = std::make_shared<QElapsedTimer>();
    std::shared_ptr<std::optional<qint64>> m_quietAtRelease = std::make_shared<std::optional<qint64>>();
};

} // namespace tavlora::test
