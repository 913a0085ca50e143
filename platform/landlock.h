#pragma once
// Landlock, the kernel's own confinement for unprivileged programs: a thread gives up write-type
// rights to the file system everywhere except beneath the folders it names, for good, and every thread
// it starts afterwards inherits that. Reading is left open.
//
// A rule names a folder and holds for everything beneath it; Landlock cannot name one entry of a
// folder, so the right to remove a target is the right to remove in its parent folder's hierarchy.
// A rename into another folder (a move to the Trash, or back) needs the refer right on both sides,
// and the kernel refuses one that would give the entry more rights where it lands than it had where
// it was: the rights of a move's source hold at least those of its destination.

#include <cstdint>
#include <map>
#include <string>

namespace sweepfold::platform {

// The write-type rights, by the kernel's own bit values.
namespace landlock {
inline constexpr std::uint64_t WriteFile = 1ull << 1;
inline constexpr std::uint64_t RemoveDir = 1ull << 4;
inline constexpr std::uint64_t RemoveFile = 1ull << 5;
inline constexpr std::uint64_t MakeChar = 1ull << 6;
inline constexpr std::uint64_t MakeDir = 1ull << 7;
inline constexpr std::uint64_t MakeReg = 1ull << 8;
inline constexpr std::uint64_t MakeSock = 1ull << 9;
inline constexpr std::uint64_t MakeFifo = 1ull << 10;
inline constexpr std::uint64_t MakeBlock = 1ull << 11;
inline constexpr std::uint64_t MakeSym = 1ull << 12;
inline constexpr std::uint64_t Refer = 1ull << 13;    // ABI 2
inline constexpr std::uint64_t Truncate = 1ull << 14; // ABI 3

inline constexpr std::uint64_t Remove = RemoveDir | RemoveFile;
inline constexpr std::uint64_t MakeAny =
    MakeChar | MakeDir | MakeReg | MakeSock | MakeFifo | MakeBlock | MakeSym;
inline constexpr std::uint64_t All = WriteFile | Remove | MakeAny | Refer | Truncate;

// The highest Landlock ABI this kernel offers; 0 when it offers none (not built in, or turned off).
int abi();
// The write-type rights a kernel of that ABI can hold back.
std::uint64_t handledBy(int abi);
// "remove-file, make-reg, ..." for a line a person reads.
std::string rightNames(std::uint64_t rights);
} // namespace landlock

// The folders one job may change, and what it may do beneath each.
class LandlockRules {
  public:
    // Adds rights beneath folder (an absolute path; it must exist when the rules are applied). Rights
    // given to the same folder twice add up.
    void allowBeneath(const std::string& folder, std::uint64_t rights);
    const std::map<std::string, std::uint64_t>& rules() const { return m_rules; }

    struct Applied {
        bool confined = false;
        int error = 0; // errno when the kernel refused (confined is then false)
    };
    // Confines the calling thread, and every thread it starts from now on, to the rules: the rights
    // handled by this kernel are refused everywhere else. Nothing is applied when the kernel has no
    // Landlock; the thread then runs as it did. A folder gone since its rule was made gets no rights.
    Applied restrictThisThread(int abi) const;

  private:
    std::map<std::string, std::uint64_t> m_rules;
};

} // namespace sweepfold::platform
