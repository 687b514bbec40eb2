#!/usr/bin/env python3
"""Writes common/gl_api.inc, the one table of the 336 OpenGL 1.1 entry points.

The order of NAMES is the published dispatch order that the system loader's
table uses (glNewList first, glPushClientAttrib last). Signatures are taken from
an OpenGL 1.1 <GL/gl.h>. The operation-table slot of each recordable command
follows dispatch order, except that glIndexub and glIndexubv (added late to the
dispatch table) sit with the other glIndex forms, right after glIndexsv.

Run: python3 tools/gen/gen_gl_api.py /usr/include/GL/gl.h
It writes common/gl_api.inc (dispatch order) and icd/frame/ops_slots.inc (the 280
operation-table slots in slot order).
"""
import os
import re
import sys

def forms(base, counts, types):
    out = []
    for c in counts:
        for t in types:
            out += [f"{base}{c}{t}", f"{base}{c}{t}v"]
    return out

NAMES = (
    ["NewList", "EndList", "CallList", "CallLists", "DeleteLists", "GenLists", "ListBase", "Begin", "Bitmap"]
    + forms("Color", ["3", "4"], ["b", "d", "f", "i", "s", "ub", "ui", "us"])
    + ["EdgeFlag", "EdgeFlagv", "End"]
    + forms("Index", [""], ["d", "f", "i", "s"])
    + forms("Normal", ["3"], ["b", "d", "f", "i", "s"])
    + forms("RasterPos", ["2", "3", "4"], ["d", "f", "i", "s"])
    + forms("Rect", [""], ["d", "f", "i", "s"])
    + forms("TexCoord", ["1", "2", "3", "4"], ["d", "f", "i", "s"])
    + forms("Vertex", ["2", "3", "4"], ["d", "f", "i", "s"])
    + """ClipPlane ColorMaterial CullFace Fogf Fogfv Fogi Fogiv FrontFace Hint Lightf Lightfv Lighti
    Lightiv LightModelf LightModelfv LightModeli LightModeliv LineStipple LineWidth Materialf Materialfv
    Materiali Materialiv PointSize PolygonMode PolygonStipple Scissor ShadeModel TexParameterf
    TexParameterfv TexParameteri TexParameteriv TexImage1D TexImage2D TexEnvf TexEnvfv TexEnvi TexEnviv
    TexGend TexGendv TexGenf TexGenfv TexGeni TexGeniv FeedbackBuffer SelectBuffer RenderMode InitNames
    LoadName PassThrough PopName PushName DrawBuffer Clear ClearAccum ClearIndex ClearColor ClearStencil
    ClearDepth StencilMask ColorMask DepthMask IndexMask Accum Disable Enable Finish Flush PopAttrib
    PushAttrib Map1d Map1f Map2d Map2f MapGrid1d MapGrid1f MapGrid2d MapGrid2f EvalCoord1d EvalCoord1dv
    EvalCoord1f EvalCoord1fv EvalCoord2d EvalCoord2dv EvalCoord2f EvalCoord2fv EvalMesh1 EvalPoint1
    EvalMesh2 EvalPoint2 AlphaFunc BlendFunc LogicOp StencilFunc StencilOp DepthFunc PixelZoom
    PixelTransferf PixelTransferi PixelStoref PixelStorei PixelMapfv PixelMapuiv PixelMapusv ReadBuffer
    CopyPixels ReadPixels DrawPixels GetBooleanv GetClipPlane GetDoublev GetError GetFloatv GetIntegerv
    GetLightfv GetLightiv GetMapdv GetMapfv GetMapiv GetMaterialfv GetMaterialiv GetPixelMapfv
    GetPixelMapuiv GetPixelMapusv GetPolygonStipple GetString GetTexEnvfv GetTexEnviv GetTexGendv
    GetTexGenfv GetTexGeniv GetTexImage GetTexParameterfv GetTexParameteriv GetTexLevelParameterfv
    GetTexLevelParameteriv IsEnabled IsList DepthRange Frustum LoadIdentity LoadMatrixf LoadMatrixd
    MatrixMode MultMatrixf MultMatrixd Ortho PopMatrix PushMatrix Rotated Rotatef Scaled Scalef
    Translated Translatef Viewport ArrayElement BindTexture ColorPointer DisableClientState DrawArrays
    DrawElements EdgeFlagPointer EnableClientState IndexPointer Indexub Indexubv InterleavedArrays
    NormalPointer PolygonOffset TexCoordPointer VertexPointer AreTexturesResident CopyTexImage1D
    CopyTexImage2D CopyTexSubImage1D CopyTexSubImage2D DeleteTextures GenTextures GetPointerv IsTexture
    PrioritizeTextures TexSubImage1D TexSubImage2D PopClientAttrib PushClientAttrib""".split()
)

# Commands that are never recorded in a display list and so have no operation-table slot.
UNRECORDED = set("""NewList EndList DeleteLists GenLists FeedbackBuffer SelectBuffer RenderMode Finish
Flush PixelStoref PixelStorei ReadPixels GetBooleanv GetClipPlane GetDoublev GetError GetFloatv
GetIntegerv GetLightfv GetLightiv GetMapdv GetMapfv GetMapiv GetMaterialfv GetMaterialiv GetPixelMapfv
GetPixelMapuiv GetPixelMapusv GetPolygonStipple GetString GetTexEnvfv GetTexEnviv GetTexGendv
GetTexGenfv GetTexGeniv GetTexImage GetTexParameterfv GetTexParameteriv GetTexLevelParameterfv
GetTexLevelParameteriv IsEnabled IsList ColorPointer DisableClientState EdgeFlagPointer
EnableClientState IndexPointer InterleavedArrays NormalPointer TexCoordPointer VertexPointer
AreTexturesResident DeleteTextures GenTextures GetPointerv IsTexture PopClientAttrib
PushClientAttrib""".split())

# Slots 266-277: the recordable commands added by OpenGL 1.1, in this order.
LATE_SLOTS = """PolygonOffset ArrayElement DrawArrays DrawElements TexSubImage1D TexSubImage2D
CopyTexImage1D CopyTexImage2D CopyTexSubImage1D CopyTexSubImage2D BindTexture PrioritizeTextures""".split()


# Commands OpenGL allows between glBegin and glEnd; every other one records
# GL_INVALID_OPERATION there.
def allowed_inside_begin_end(name):
    prefixes = ("Vertex", "Color", "Index", "Normal", "TexCoord", "EvalCoord", "EvalPoint", "Material", "EdgeFlag")
    exact = ("CallList", "CallLists", "ArrayElement", "End")
    pointer = name.endswith("Pointer")
    return (name.startswith(prefixes) and not pointer and name not in ("ColorMaterial", "ColorMask", "IndexMask")) or name in exact


def slots():
    order = []
    for name in NAMES[:306]:
        if name in UNRECORDED:
            continue
        order.append(name)
        if name == "Indexsv":
            order += ["Indexub", "Indexubv"]
    assert len(order) == 266, len(order)
    order += LATE_SLOTS
    assert len(order) == 278
    return {name: i for i, name in enumerate(order)}


def prototypes(header):
    text = open(header).read()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    protos = {}
    for m in re.finditer(r"GLAPI\s+([^;]*?)\s*GLAPIENTRY\s+gl(\w+)\s*\(([^)]*)\)\s*;", text, flags=re.S):
        ret, name, params = m.group(1), m.group(2), " ".join(m.group(3).split())
        protos[name] = (" ".join(ret.split()), params)
    return protos


def main():
    assert len(NAMES) == 336 and len(set(NAMES)) == 336, len(NAMES)
    assert NAMES[0] == "NewList" and NAMES[-1] == "PushClientAttrib"
    slot = slots()
    protos = prototypes(sys.argv[1])
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    rows = {}
    with open(os.path.join(root, "common", "gl_api.inc"), "w") as out:
        out.write("// Generated by tools/gen/gen_gl_api.py; edit that script, not this file.\n")
        out.write("// The 336 OpenGL 1.1 entry points in the loader's dispatch order.\n")
        out.write("// GL_ENTRY(dispatch index, operation-table slot or -1, return type, name without the gl\n")
        out.write("//          prefix, parenthesised parameter list, parenthesised argument list)\n")
        for i, name in enumerate(NAMES):
            ret, params = protos[name]
            if params.strip() == "void":
                args = ""
                params = "void"
            else:
                args = ", ".join(re.findall(r"(\w+)\s*(?:\[\d*\])?$", p.strip())[0] for p in params.split(","))
            s = slot.get(name, -1)
            rows[name] = (i, s, ret, params, args)
            out.write(f"GL_ENTRY({i}, {s}, {ret}, {name}, ({params}), ({args}))\n")
    with open(os.path.join(root, "icd", "dispatch", "begin_end.inc"), "w") as out:
        out.write("// Generated by tools/gen/gen_gl_api.py; edit that script, not this file.\n")
        out.write("// BEGIN_END(name, 1 when the command is allowed between glBegin and glEnd)\n")
        for name in NAMES:
            out.write(f"BEGIN_END({name}, {1 if allowed_inside_begin_end(name) else 0})\n")
    with open(os.path.join(root, "icd", "frame", "ops_slots.inc"), "w") as out:
        out.write("// Generated by tools/gen/gen_gl_api.py; edit that script, not this file.\n")
        out.write("// The operation-table slots in slot order.\n")
        out.write("// OPS_SLOT(slot, dispatch index, return type, name, parameter list, argument list)\n")
        for name, s in sorted(slot.items(), key=lambda kv: kv[1]):
            i, _, ret, params, args = rows[name]
            out.write(f"OPS_SLOT({s}, {i}, {ret}, {name}, ({params}), ({args}))\n")


main()
