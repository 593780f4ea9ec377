// ScopedRequestLimits: sets the process-wide request limits for one test and puts the former
// ones back at its end.
// Owned by the test that makes it; it must not outlive the test body.
// Used from the test's thread; the requests it bounds may run on others while it lives.
#pragma once

#include "wire/requests/request_client.h"

namespace testsupport {

class ScopedRequestLimits {
public:
    explicit ScopedRequestLimits(const RequestLimits& limits) : m_former(GetRequestLimits()) {
        SetRequestLimits(limits);
    }
    ~ScopedRequestLimits() { SetRequestLimits(m_former); }
    ScopedRequestLimits(const ScopedRequestLimits&) = delete;
    ScopedRequestLimits& operator=(const ScopedRequestLimits&) = delete;

private:
    RequestLimits m_former;
};

} // namespace testsupport
