#include "landlock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// The system calls by number: the C library has no wrappers, and the kernel headers of an older build
// machine may not know them; the numbers are the same on every architecture since 5.13.
#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#endif
#ifndef SYS_landlock_add_rule
#define SYS_landlock_add_rule 445
#endif
#ifndef SYS_landlock_restrict_self
#define SYS_landlock_restrict_self 446
#endif

namespace sweepfold::platform {

namespace {

constexpr unsigned kCreateRulesetVersion = 1u << 0;
constexpr int kRulePathBeneath = 1;

struct RulesetAttr {
    std::uint64_t handledAccessFs;
};

struct __attribute__((packed)) PathBeneathAttr {
    std::uint64_t allowedAccess;
    std::int32_t parentFd;
};

// A rule is needed only where the rights of the folders above do not already hold it.
bool coveredAbove(const std::map<std::string, std::uint64_t>& rules, const std::string& folder,
                  std::uint64_t rights) {
    std::uint64_t above = 0;
    for (std::size_t slash = folder.rfind('/'); slash != std::string::npos && slash > 0;
         slash = folder.rfind('/', slash - 1)) {
        if (const auto it = rules.find(folder.substr(0, slash)); it != rules.end())
            above |= it->second;
    }
    if (const auto root = rules.find("/"); root != rules.end() && folder != "/")
        above |= root->second;
    return (rights & ~above) == 0;
}

} // namespace

namespace landlock {

int abi() {
    const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
    return version > 0 ? int(version) : 0;
}

std::uint64_t handledBy(int abi) {
    if (abi <= 0)
        return 0;
    std::uint64_t rights = WriteFile | Remove | MakeAny;
    if (abi >= 2)
        rights |= Refer;
    if (abi >= 3)
        rights |= Truncate;
    return rights;
}

std::string rightNames(std::uint64_t rights) {
    static const std::pair<std::uint64_t, const char*> names[] = {
        {WriteFile, "write-file"}, {RemoveDir, "remove-dir"}, {RemoveFile, "remove-file"},
        {MakeChar, "make-char"},   {MakeDir, "make-dir"},     {MakeReg, "make-reg"},
        {MakeSock, "make-sock"},   {MakeFifo, "make-fifo"},   {MakeBlock, "make-block"},
        {MakeSym, "make-sym"},     {Refer, "refer"},          {Truncate, "truncate"},
    };
    std::string text;
    for (const auto& [bit, name] : names) {
        if (rights & bit)
            text += (text.empty() ? "" : ", ") + std::string(name);
    }
    return text;
}

} // namespace landlock

void LandlockRules::allowBeneath(const std::string& folder, std::uint64_t rights) {
    m_rules[folder] |= rights;
}

LandlockRules::Applied LandlockRules::restrictThisThread(int abi) const {
    Applied applied;
    const std::uint64_t handled = landlock::handledBy(abi);
    if (handled == 0)
        return applied;
    RulesetAttr attr{handled};
    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0u));
    if (ruleset < 0) {
        applied.error = errno;
        return applied;
    }
    for (const auto& [folder, rights] : m_rules) {
        if ((rights & handled) == 0 || coveredAbove(m_rules, folder, rights & handled))
            continue;
        const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        PathBeneathAttr rule{rights & handled, fd};
        const long added = ::syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0u);
        const int error = errno;
        ::close(fd);
        if (added != 0) {
            applied.error = error;
            ::close(ruleset);
            return applied;
        }
    }
    // Without no_new_privs the kernel takes no ruleset from an unprivileged thread; it only keeps
    // this thread from gaining rights through a program it runs, which the worker never does.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_landlock_restrict_self, ruleset, 0u) != 0) {
        applied.error = errno;
        ::close(ruleset);
        return applied;
    }
    ::close(ruleset);
    applied.confined = true;
    return applied;
}

} // namespace sweepfold::platform
