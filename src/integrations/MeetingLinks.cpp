#include "integrations/MeetingLinks.h"

#include <QRegularExpression>

namespace tavlora {

MeetingLinks::MeetingLinks(QStringList domains)
{
    for (const QString &domain : domains) {
        const QString d = domain.trimmed().toLower();
        if (!d.isEmpty())
            m_domains << d;
    }
}

QStringList MeetingLinks::detect(const QString &text)
{
    // A scheme, "://", then everything up to white space, a quote or an
    // angle bracket, so links inside HTML or "<…>" notes end where they do.
    static const QRegularExpression link(
        QStringLiteral(R"((?<![\w+.-])[A-Za-z][A-Za-z0-9+.-]*://[^\s<>"'`]+)"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QString trailing = QStringLiteral(".,;:!?)]}*");
    QStringList found;
    auto it = link.globalMatch(text);
    while (it.hasNext()) {
        QString candidate = it.next().captured();
        while (!candidate.isEmpty() && trailing.contains(candidate.back()))
            candidate.chop(1);
        found << candidate;
    }
    return found;
}

bool MeetingLinks::qualifies(const QString &link) const
{
    static const QString scheme = QStringLiteral("https://");
    if (!link.startsWith(scheme))
        return false;
    // The authority as written: user info ("zoom.us@elsewhere"), escapes
    // and backslashes are ways to make a link read as one host and go to
    // another, so a link with any of them is no meeting link.
    const QString rest = link.mid(scheme.size());
    const qsizetype cut = rest.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    const QString authority = cut < 0 ? rest : rest.left(cut);
    if (authority.isEmpty() || authority.contains(u'@') || authority.contains(u'%') || authority.contains(u'\\'))
        return false;

    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty())
        return false;
    // The ASCII form, so a look-alike letter from another script never
    // equals a domain's Latin one.
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty())
        return false;
    for (const QString &domain : m_domains) {
        if (host == domain || host.endsWith(u'.' + domain))
            return true;
    }
    return false;
}

std::optional<QUrl> MeetingLinks::find(const QString &text) const
{
    for (const QString &candidate : detect(text)) {
        if (qualifies(candidate))
            return QUrl(candidate, QUrl::StrictMode);
    }
    return std::nullopt;
}

} // namespace tavlora
