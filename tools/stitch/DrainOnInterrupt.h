// Ctrl-C and SIGTERM while a video file is written: the first one only raises a flag, so that
// the pipeline stops reading, drains the frames in flight and finishes a file that plays. A
// second one, for a drain that takes too long, raises it further: the frames still in flight
// are left out and the file is finished at once with what was encoded. Then the handlers that
// were there before come back, so a third signal ends the process the usual way (removing the
// unfinished file). A signal that was ignored stays ignored.
#ifndef VANTORIX_STITCH_DRAINONINTERRUPT_H
#define VANTORIX_STITCH_DRAINONINTERRUPT_H

#include <csignal>

class DrainOnInterrupt {
public:
    DrainOnInterrupt();
    // Puts the earlier handlers back.
    ~DrainOnInterrupt();
    DrainOnInterrupt(const DrainOnInterrupt&) = delete;
    DrainOnInterrupt& operator=(const DrainOnInterrupt&) = delete;

    // Counted up by the handler (1: drain, 2 or more: finish now); the pipeline polls it.
    const volatile std::sig_atomic_t* flag() const;
    bool requested() const;
    bool hurried() const;
};

#endif
