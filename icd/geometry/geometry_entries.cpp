#include "icd/dispatch/dispatch.h"

// The geometry commands' procedures.
void InstallGeometryEntries(const DispatchTables* tables)
{
    (void)tables;
}
