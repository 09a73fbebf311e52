// The one numpy array-interface table of the module.
#define ZQ_NUMPY_API_OWNER
#include "numpy_api.h"

#include "datetime64.h"

namespace {

// Holds numpy's function table, loads it on demand, and checks at compile time that Dt64_Unit
// numbers its units as numpy does, so a scalar's unit needs no translation.
constexpr bool same_unit(NPY_DATETIMEUNIT a, Dt64_Unit b) { return (int)a == (int)b; }

static_assert(same_unit(NPY_FR_Y, DT64_YEARS) && same_unit(NPY_FR_M, DT64_MONTHS) &&
                  same_unit(NPY_FR_W, DT64_WEEKS) && same_unit(NPY_FR_D, DT64_DAYS) &&
                  same_unit(NPY_FR_h, DT64_HOURS) && same_unit(NPY_FR_us, DT64_MICROSECONDS) &&
                  same_unit(NPY_FR_as, DT64_ATTOSECONDS) && same_unit(NPY_FR_GENERIC, DT64_GENERIC),
              "numpy's datetime units");

}  // namespace

int zq_numpy_import(void) {
    if (PyArray_API != nullptr) return 0;
    // The macro itself returns -1 from here when the import fails.
    import_array1(-1);
    return 0;
}
