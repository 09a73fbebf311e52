// Signals during a network wait. A receive or send that a signal interrupts
// is taken up again, as the system would restart it, unless the caller's
// check says to give up: then the call on the connection fails as a lost
// connection (-4), its exchange abandoned part-way, so that the connection
// is out of step until it is connected again. Process-wide; NULL (the
// default) takes every interrupted wait up again.
#ifndef ZQC_INTERRUPT_H
#define ZQC_INTERRUPT_H

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero: give the wait up.
typedef int (*ZQC_Interrupt_Check)(void);

void ZQC_SetInterruptCheck(ZQC_Interrupt_Check check);

#ifdef __cplusplus
}
#endif

#endif
