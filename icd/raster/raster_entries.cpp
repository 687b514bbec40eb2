#include "icd/frame/frame.h"
#include "icd/frame/ops_table.h"
#include "icd/geometry/lighting.h"
#include "icd/raster/raster.h"

// The raster, fragment and lighting state commands (one procedure serves the execute and the
// alternate table) and the selectors of the host procedure groups they feed.
void InstallRasterEntries(const DispatchTables* tables)
{
    OpsTable* both[2] = {tables->execute, tables->alternate};
    for (int i = 0; i < 2; ++i) {
        InstallEnableEntries(both[i]);
        InstallFragmentStateEntries(both[i]);
        InstallPolygonStateEntries(both[i]);
        InstallLightingEntries(both[i]);
    }
    RegisterRasterSelectors();
}
