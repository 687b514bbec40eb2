// Lights, light model, materials and colour material: the GL commands and the host lighting of
// host-path vertices.
#ifndef QX4R_ICD_GEOMETRY_LIGHTING_H
#define QX4R_ICD_GEOMETRY_LIGHTING_H

#include <windows.h>
#include <GL/gl.h>

#include "icd/frame/context.h"

struct OpsTable;

// Lighting procedure group (0x400): the RGBA, colour-index or do-nothing lighting procedure,
// and the colour conversion that depends on the same enables.
void SelectLightingProcedure(GlContext* context);
// Light-values group (0x100): materials in colour-buffer units, scene colours, the enabled
// light list and each light's derived values and procedure.
void ValidateLightValues(GlContext* context);
// The current colour applied to the materials named by glColorMaterial.
void ColorMaterialUpdate(GlContext* context);

// The lighting procedures (face 0 front, 1 back).
void LightVertexRgba(GlContext* context, HostVertex* vertex, uint32_t face);
void LightVertexIndex(GlContext* context, HostVertex* vertex, uint32_t face);

void InstallLightingEntries(OpsTable* table);

#endif
