#pragma once
#include <QString>

namespace sweepfold::platform {

// Marks a running copy of the program: a shared lock on KESTOVA_Sweepfold.lock in the runtime folder,
// held until the object is destroyed. Several copies hold it at once; the program itself never asks
// for it: it is there for installers and package scripts, which see a running copy by a lock they
// cannot take exclusively (flock -n -x).
class InstanceLock {
  public:
    explicit InstanceLock(const QString& folder = QString());
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    bool held() const { return m_fd >= 0; }

  private:
    int m_fd = -1;
};

} // namespace sweepfold::platform
