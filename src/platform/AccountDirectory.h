#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <optional>

#include <sys/types.h>

namespace tavlora {

// The system's user and group entries, as far as they can be found: a
// directory service (sssd, LDAP) answers for one account or group, but
// commonly lists none of its accounts when asked for all.
class AccountDirectory {
public:
    struct User {
        QByteArray name;
        gid_t primaryGroup = 0;
    };
    struct Group {
        QByteArray name;
        // Its listed members; those who have it as their primary group
        // are usually not listed.
        QByteArrayList members;
    };

    virtual ~AccountDirectory() = default;

    virtual std::optional<User> user(uid_t uid) const = 0;
    virtual std::optional<Group> group(gid_t gid) const = 0;
    // Whether an account other than `uid`, among those the system lists,
    // has `gid` as its primary group.
    virtual bool anotherHasPrimaryGroup(gid_t gid, uid_t uid) const = 0;

    // The system's, through the C library's name services.
    static const AccountDirectory &system();
};

// Whether `gid` is the private group of `uid` (a group of the user's own,
// with umask 002 a common set-up), so that its write permission gives
// nobody else any right. Conservatively, only a group that bears the user's
// name, is the user's primary group, lists no other member and that no
// other account found has as theirs: a shared primary group that the
// directory does not enumerate ("domain users") is never taken for one.
bool isPrivateGroup(gid_t gid, uid_t uid, const AccountDirectory &accounts);

} // namespace tavlora
