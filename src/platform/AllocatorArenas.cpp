/*
 * Caps glibc's malloc arenas for this process through mallopt, and for launched children through
 * the GLIBC_TUNABLES variable. Both defer to a cap the user already set through MALLOC_ARENA_MAX
 * or an arena_max tunable. On other C libraries the process cap does nothing.
 */
#include "platform/AllocatorArenas.h"

#include <QList>

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavlora {

namespace {

const QByteArray tunablesVariable = QByteArrayLiteral("GLIBC_TUNABLES");
const QByteArray arenaTunable = QByteArrayLiteral("glibc.malloc.arena_max=");

bool hasArenaTunable(const QByteArray &tunables)
{
    // GLIBC_TUNABLES is a colon-separated list of name=value settings. Only a setting that starts
    // with the name and "=" counts, so "glibc.malloc.arena_max=4" matches.
    const QList<QByteArray> settings = tunables.split(':');
    return std::any_of(settings.begin(), settings.end(),
                       [](const QByteArray &setting) { return setting.startsWith(arenaTunable); });
}

// A cap the user gave, in either of glibc's two spellings, is theirs to keep.
bool userCapsArenas()
{
    return qEnvironmentVariableIsSet("MALLOC_ARENA_MAX") || hasArenaTunable(qgetenv(tunablesVariable.constData()));
}

} // namespace

void limitAllocatorArenas(int count)
{
#if defined(__GLIBC__)
    if (!userCapsArenas())
        mallopt(M_ARENA_MAX, count);
#else
    Q_UNUSED(count);
#endif
}

QByteArray withArenaLimit(const QByteArray &tunables, int count)
{
    if (hasArenaTunable(tunables))
        return tunables;
    QList<QByteArray> settings = tunables.split(':');
    // Dropping empty pieces means an empty variable or a stray colon leaves no extra ":". For
    // example, "" becomes "glibc.malloc.arena_max=2".
    settings.removeAll(QByteArray());
    settings.append(arenaTunable + QByteArray::number(count));
    return settings.join(':');
}

void withArenaLimitForChildren(int count, const std::function<void()> &start)
{
    if (userCapsArenas()) {
        start();
        return;
    }
    // Set-but-empty and unset are restored differently, so both facts are recorded before the
    // change.
    const bool wasSet = qEnvironmentVariableIsSet(tunablesVariable.constData());
    const QByteArray before = qgetenv(tunablesVariable.constData());
    qputenv(tunablesVariable.constData(), withArenaLimit(before, count));
    // The environment is process-wide, so the child must be started inside `start` for it to
    // inherit the cap before the old value returns.
    start();
    if (wasSet)
        qputenv(tunablesVariable.constData(), before);
    else
        qunsetenv(tunablesVariable.constData());
}

} // namespace tavlora
