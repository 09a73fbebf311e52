// The client library's interface: everything a caller of the ZQC_ functions
// needs. Each function family declares itself in its own header below.
#ifndef ZQC_H
#define ZQC_H

#include "zqc_types.h"
#include "zqc_conn.h"
#include "zqc_error.h"
#include "zqc_value.h"
#include "zqc_params.h"
#include "zqc_lob.h"
#include "zqc_exec.h"
#include "zqc_prepared.h"
#include "zqc_handles.h"
#include "zqc_exec_one.h"
#include "zqc_calendar.h"
#include "zqc_interrupt.h"

#endif
