#pragma once

#include <QStringList>
#include <QUrl>

#include <optional>

namespace tavlora {

// Finds the meeting link in an event's text: the first link that uses
// "https" exactly as written and whose host is one of the meeting domains
// or a subdomain of one.
class MeetingLinks {
public:
    explicit MeetingLinks(QStringList domains);

    std::optional<QUrl> find(const QString &text) const;
    // Whether one link (as written) is a meeting link.
    bool qualifies(const QString &link) const;

    // Every link with a scheme in `text`, in order, trailing punctuation
    // left off.
    static QStringList detect(const QString &text);

private:
    QStringList m_domains;
};

} // namespace tavlora
