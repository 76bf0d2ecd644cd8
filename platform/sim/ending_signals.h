// The signals that end a process whose folder run is still to be stored,
// and a guard that holds them off, so that their handler never sees a
// store, the session registry or a write-through half done. The session
// installs the handler (session.cpp); the store and the images hold the
// signals off around what the handler must not see.
#ifndef PLATFORM_SIM_ENDING_SIGNALS_H
#define PLATFORM_SIM_ENDING_SIGNALS_H

#include <signal.h>

namespace boardsim {

// The signals a folder run stores itself on.
inline constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Holds the ending signals off while it lives.
class HoldEndingSignals {
public:
    HoldEndingSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : ENDING_SIGNALS)
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~HoldEndingSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    HoldEndingSignals(const HoldEndingSignals &) = delete;
    HoldEndingSignals &operator=(const HoldEndingSignals &) = delete;

private:
    sigset_t old_;
};

}  // namespace boardsim

#endif
