#include "icd/dispatch/dispatch.h"

// The raster and fragment state commands' procedures.
void InstallRasterEntries(const DispatchTables* tables)
{
    (void)tables;
}
