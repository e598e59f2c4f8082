/*
 * Answers user and group questions through the C library's reentrant passwd and group look-ups,
 * and uses them to judge whether a group belongs to one user alone. SystemAccounts is the single
 * instance that system() hands out. isPrivateGroup asks for the user, then the group, then scans
 * the listed accounts, stopping at the first check that fails. A look-up that fails or finds
 * nothing comes back as none, which isPrivateGroup treats as not private.
 */
#include "platform/AccountDirectory.h"

#include <algorithm>
#include <cerrno>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace tavlora {

namespace {

// Runs a reentrant look-up (getpwuid_r, getgrgid_r), which reads the entry
// into `buffer`, with a buffer that grows until the entry fits.
template <typename Lookup>
void withEntryBuffer(Lookup lookup)
{
    // Tries 1 KiB, 4 KiB, 16 KiB, 64 KiB, 256 KiB and 1 MiB. Only ERANGE (buffer too small)
    // retries; success or any other error ends the loop. If 1 MiB is still too small, the look-up
    // ends with no result.
    for (qsizetype size = 1024; size <= 1024 * 1024; size *= 4) {
        QByteArray buffer(size, Qt::Uninitialized);
        if (lookup(buffer.data(), size_t(size)) != ERANGE)
            return;
    }
}

class SystemAccounts final : public AccountDirectory {
public:
    std::optional<User> user(uid_t uid) const override
    {
        std::optional<User> result;
        withEntryBuffer([&](char *buffer, size_t size) {
            struct passwd entry {};
            struct passwd *found = nullptr;
            const int error = ::getpwuid_r(uid, &entry, buffer, size, &found);
            // A null `found` with error 0 means no such uid. The name is copied out because the
            // entry's strings point into the buffer, which goes once this call returns.
            if (error == 0 && found)
                result = User{QByteArray(entry.pw_name), entry.pw_gid};
            return error;
        });
        return result;
    }

    std::optional<Group> group(gid_t gid) const override
    {
        std::optional<Group> result;
        withEntryBuffer([&](char *buffer, size_t size) {
            struct group entry {};
            struct group *found = nullptr;
            const int error = ::getgrgid_r(gid, &entry, buffer, size, &found);
            if (error == 0 && found) {
                Group group{QByteArray(entry.gr_name), {}};
                // gr_mem is an array of member names ended by a null pointer.
                for (char *const *member = entry.gr_mem; *member; ++member)
                    group.members << QByteArray(*member);
                result = std::move(group);
            }
            return error;
        });
        return result;
    }

    bool anotherHasPrimaryGroup(gid_t gid, uid_t uid) const override
    {
        bool found = false;
        ::setpwent();
        while (const struct passwd *other = ::getpwent()) {
            if (other->pw_gid == gid && other->pw_uid != uid) {
                found = true;
                break;
            }
        }
        ::endpwent();
        return found;
    }
};

} // namespace

const AccountDirectory &AccountDirectory::system()
{
    // A function-local static, built once on the first call and shared by every caller.
    static const SystemAccounts accounts;
    return accounts;
}

bool isPrivateGroup(gid_t gid, uid_t uid, const AccountDirectory &accounts)
{
    const std::optional<AccountDirectory::User> owner = accounts.user(uid);
    // The group must be the user's primary group; an unknown user is never judged to have a
    // private group.
    if (!owner || owner->primaryGroup != gid)
        return false;
    const std::optional<AccountDirectory::Group> group = accounts.group(gid);
    // Names are compared as bytes, so they must match exactly.
    if (!group || group->name != owner->name)
        return false;
    // The owner may be listed in their own group; any other listed name disqualifies it.
    const bool othersListed = std::any_of(group->members.cbegin(), group->members.cend(),
                                          [&owner](const QByteArray &member) { return member != owner->name; });
    // The enumeration of all accounts runs only after the single look-ups have passed.
    return !othersListed && !accounts.anotherHasPrimaryGroup(gid, uid);
}

} // namespace tavlora
